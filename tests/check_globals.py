"""Checks that no writable data at namespace scope comes in unannounced.

usage: check_globals.py <nm> <source folder> <build folder> <allow-list>

A global, or a variable of a file's own, is state of the whole process:
whoever writes it writes it for every caller, thread and test. The check
reads the symbol tables of the objects compiled from the folders of the
layers' picture (check_layers.py; tests/ and bench/ are not in it), under
<build folder>/<folder>/CMakeFiles/, and fails when

- an object defines data in .data or .bss that the allow-list does not
  name;
- the allow-list names a variable that no object defines any more (remove
  the line);
- a folder with C or C++ files has no objects in the build folder (the
  check would read nothing).

Constants live in .rdata and are not counted, unless a constant needs code
to build it (a std::vector, a pointer looked up at start-up): the compiler
puts such a constant in .bss, and the list names it as a constant. A
function's own statics (and their guard variables) are not at namespace
scope and are left out.

Each line of the allow-list names one variable, by the source file its
object was compiled from and by its name as `nm -C` prints it, and says why
it must be process-wide:

  <source file>: <name> -- <reason>

Blank lines and lines starting with "#" are comments.
"""

import os
import re
import subprocess
import sys

from check_layers import LAYERS, code_files

SOURCE_SUFFIXES = (".c", ".cpp")

WRITABLE_TYPES = set("bBdD")
# Section symbols, guard variables and a function's own statics.
NOT_NAMESPACE_DATA = re.compile(r"^(\.|__ZGV|__ZZ)")
SYMBOL = re.compile(r"^(.*?):[0-9a-fA-F]+ (\S) (.*)$")
ENTRY = re.compile(r"^(\S+): (.+?) -- (\S.*)$")


def object_files(root, build, folder):
    """{object path: source file} of every C and C++ object built from
    `folder`, its source in the repository or written by the build. (The
    build folder keeps the objects of sources that are gone.)"""
    objects = {}
    targets = os.path.join(build, folder, "CMakeFiles")
    if not os.path.isdir(targets):
        return objects
    for target in sorted(os.listdir(targets)):
        if not target.endswith(".dir"):
            continue
        top = os.path.join(targets, target)
        for directory, subfolders, names in os.walk(top):
            subfolders.sort()
            for name in sorted(names):
                if name.endswith(".obj") and name[:-len(".obj")].endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    source = folder + "/" + os.path.relpath(path, top)[:-len(".obj")].replace(os.sep, "/")
                    if os.path.isfile(os.path.join(root, source)) or os.path.isfile(os.path.join(build, source)):
                        objects[path] = source
    return objects


def symbols(nm, objects, demangle):
    """[(object path, type letter, name)] of what the objects define, in
    nm's order."""
    command = [nm, "--print-file-name", "--no-sort", "--defined-only"] + (["--demangle"] if demangle else [])
    output = subprocess.run(command + objects, check=True, capture_output=True, text=True).stdout
    found = []
    for line in output.splitlines():
        match = SYMBOL.match(line)
        if match:
            found.append(match.groups())
    return found


def writable_globals(nm, objects):
    """{(source file, name)} of the objects' writable namespace-scope data."""
    paths = sorted(objects)
    mangled, readable = symbols(nm, paths, False), symbols(nm, paths, True)
    if len(mangled) != len(readable):
        raise RuntimeError(f"{nm} listed {len(mangled)} symbols, {len(readable)} when demangling")
    found = set()
    for (path, kind, name), (_, _, shown) in zip(mangled, readable):
        if kind in WRITABLE_TYPES and not NOT_NAMESPACE_DATA.match(name):
            found.add((objects[path], shown))
    return found


def read_allow_list(path):
    """{(source file, name): line number}, and the lines it cannot read."""
    allowed, errors = {}, []
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = ENTRY.match(line)
            if not match:
                errors.append(f"{path}:{number}: not \"<source file>: <name> -- <reason>\": {line}")
            elif (match[1], match[2]) in allowed:
                errors.append(f"{path}:{number}: {match[1]}: {match[2]} is listed twice")
            else:
                allowed[(match[1], match[2])] = number
    return allowed, errors


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    nm, root, build, allow_list = sys.argv[1:]
    errors = []
    objects = {}
    for folder, _, _ in LAYERS:
        found = object_files(root, build, folder)
        if not found and any(path.endswith(SOURCE_SUFFIXES) for path in code_files(root, folder)):
            errors.append(f"{folder}/ has C or C++ files but no objects under {build}/{folder}/CMakeFiles: "
                          "is it built?")
        objects.update(found)

    allowed, list_errors = read_allow_list(allow_list)
    errors += list_errors
    found = writable_globals(nm, objects)
    for source, name in sorted(found - allowed.keys()):
        errors.append(f"{source}: {name} is writable data at namespace scope and not in {allow_list}: "
                      "make it part of the object that owns it, or list it with the reason it must be "
                      "process-wide")
    for (source, name), number in sorted(allowed.items(), key=lambda item: item[1]):
        if (source, name) not in found:
            errors.append(f"{allow_list}:{number}: {source}: {name} is no longer built: remove the line")

    for error in errors:
        print("FAIL:", error)
    if errors:
        return 1
    print(f"{len(found)} writable variables at namespace scope in {len(objects)} objects, each listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

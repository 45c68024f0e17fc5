"""Checks that the libraries keep to their layers.

usage: check_layers.py <source folder>

LAYERS below is the picture: each folder with the library (or libraries)
built from it and the folders it may use, lowest first. A folder may use
what it names and, through them, what they may use. The check fails when

- a C or C++ file of a folder includes a header of a folder it may not use
  (one above it or beside it), or of no folder in the picture;
- a library of the build (add_library in the CMakeLists.txt files that
  add_subdirectory reaches from the top; tests/ and bench/ sit above
  everything) is built from a folder the picture does not give it, or links
  a library of a folder its own may not use;
- the picture names a library the build does not have.
"""

import collections
import os
import re
import sys

# (folder, libraries built from it, folders it may use)
LAYERS = [
    ("framework", ["framework"], []),
    ("resources", ["installer_manifest", "installer_resources"], []),
    ("ziplib", ["ziplib"], ["framework"]),
    ("crashreport/codecs", ["crashreport_codecs"], ["framework"]),
    ("crashreport/core", ["crashreport_core"], ["framework"]),
    ("crashreport/machinecode", ["crashreport_machinecode"], ["crashreport/core"]),
    ("crashreport/debuginfo", ["crashreport_debuginfo"], ["crashreport/machinecode"]),
    ("crashreport/manager", ["crashreport_manager"], ["crashreport/machinecode"]),
    ("crashreport/callstack", ["crashreport_callstack"],
     ["crashreport/manager", "crashreport/debuginfo", "crashreport/codecs"]),
    ("crashreport/leaks", ["crashreport_leaks", "crashreport_leaks_hook"], ["crashreport/callstack"]),
    ("crashreport/log", ["crashreport_log"], ["crashreport/codecs", "crashreport/core"]),
    ("crashreport/screenshot", ["crashreport_screenshot"], ["framework"]),
    ("crashreport/web", ["crashreport_web"], ["crashreport/machinecode"]),
    ("crashreport/report", ["crashreport_report"], ["crashreport/log", "crashreport/callstack"]),
    ("crashreport/send", ["crashreport_send"], ["crashreport/log", "crashreport/manager"]),
    ("crashreport/dialogs", ["crashreport_dialogs", "crashreport_dialog_resources"],
     ["crashreport/send", "crashreport/leaks", "crashreport/log", "crashreport/callstack"]),
    ("crashreport/capture", ["crashreport_capture"], ["crashreport/callstack", "crashreport/web"]),
    ("crashreport/handler", ["crashreport_handler"],
     ["crashreport/capture", "crashreport/dialogs", "crashreport/report", "crashreport/screenshot",
      "crashreport/web", "crashreport/send", "crashreport/leaks"]),
    ("database", ["database"], ["crashreport/codecs"]),
    ("tools/rvdata", ["rvdata_option_settings"], ["crashreport/core"]),
    ("installer", ["installer_core", "installer_database", "installer_unzip", "installer_engine", "installer_app"],
     ["database", "ziplib", "crashreport/handler", "resources"]),
    ("demo", ["demo_appinfo"], ["installer"]),
    ("tools/appinfo-pack", ["appinfo_encoder"], ["installer"]),
    ("tools/make-productdb", ["product_database"], ["installer"]),
    ("examples", ["example_library"], ["crashreport/handler"]),
]

SKIPPED_FOLDERS = ("tests", "bench")
CODE_SUFFIXES = (".c", ".cpp", ".h")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE"}
LIBRARY_KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL"}

TOKEN = re.compile(r'#[^\n]*|"(?:\\.|[^"\\])*"|[()]|[^\s()#"]+')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def may_use():
    """Each folder with every folder it may use, itself included."""
    direct = {folder: uses for folder, _, uses in LAYERS}
    reach = {}
    for folder, _, _ in LAYERS:  # lowest first: what a folder uses is done
        reach[folder] = {folder}.union(*(reach[used] for used in direct[folder]))
    return reach


def cmake_commands(path):
    """Yields (command, arguments) of a CMakeLists.txt, comments dropped and
    nested parentheses flattened."""
    with open(path, encoding="utf-8") as file:
        tokens = [t for t in TOKEN.findall(file.read()) if not t.startswith("#")]
    i = 0
    while i < len(tokens):
        if i + 1 < len(tokens) and tokens[i + 1] == "(" and tokens[i] not in ("(", ")"):
            name, depth, arguments = tokens[i].lower(), 1, []
            i += 2
            while i < len(tokens) and depth:
                depth += {"(": 1, ")": -1}.get(tokens[i], 0)
                if tokens[i] not in ("(", ")"):
                    arguments.append(tokens[i].strip('"'))
                i += 1
            yield name, arguments
        else:
            i += 1


def read_build(root, folder="", folders=None, links=None):
    """The build's libraries: {library: folders of its sources} and
    {library: libraries it links}."""
    folders = {} if folders is None else folders
    links = collections.defaultdict(set) if links is None else links
    for command, arguments in cmake_commands(os.path.join(root, folder, "CMakeLists.txt")):
        literal = [a for a in arguments if "$" not in a]
        if command == "add_subdirectory" and literal:
            sub = os.path.normpath(os.path.join(folder, literal[0]))
            if sub.split(os.sep)[0] not in SKIPPED_FOLDERS:
                read_build(root, sub, folders, links)
        elif command == "add_library" and len(arguments) > 1 and arguments[1] not in ("ALIAS", "IMPORTED"):
            folders[arguments[0]] = {os.path.dirname(os.path.normpath(os.path.join(folder, a))).replace(os.sep, "/")
                                     for a in literal[1:] if a not in LIBRARY_KEYWORDS}
        elif command == "target_link_libraries" and arguments:
            links[arguments[0]].update(a for a in literal[1:] if a not in LINK_KEYWORDS)
    return folders, links


def folder_of(path):
    """The folder of the picture that `path` lies in, the deepest one."""
    found = None
    for folder, _, _ in LAYERS:
        if (path + "/").startswith(folder + "/") and (found is None or len(folder) > len(found)):
            found = folder
    return found


def code_files(root, folder):
    """The C and C++ files below `folder`, subfolders included, as paths
    relative to `root`."""
    for directory, subfolders, names in os.walk(os.path.join(root, folder)):
        subfolders.sort()
        relative = os.path.relpath(directory, root).replace(os.sep, "/")
        for name in sorted(names):
            if name.endswith(CODE_SUFFIXES):
                yield f"{relative}/{name}"


def include_errors(root, reach):
    for folder, _, _ in LAYERS:
        for path in code_files(root, folder):
            if folder_of(path) != folder:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
                includes = INCLUDE.findall(file.read())
            for include in includes:
                header = next((os.path.normpath(os.path.join(base, include)).replace(os.sep, "/")
                               for base in ("", os.path.dirname(path)) if os.path.isfile(os.path.join(root, base, include))), None)
                if header is None:
                    continue  # a system or generated header
                owner = folder_of(header)
                if owner is None:
                    yield f"{path} includes {header}, which lies in no folder of the layers"
                elif owner not in reach[folder]:
                    yield f"{path} includes {header}: {folder}/ may not use {owner}/"


def build_errors(root, reach):
    folders, links = read_build(root)
    folder_of_library = {library: folder for folder, libraries, _ in LAYERS for library in libraries}
    for library in sorted(folder_of_library.keys() - folders.keys()):
        yield f"{library} of {folder_of_library[library]}/ is not a library of the build"
    for library, source_folders in sorted(folders.items()):
        if not source_folders:
            continue  # built from generated sources alone
        home = folder_of_library.get(library)
        if home is None or source_folders != {home}:
            yield (f"{library} is built from {', '.join(sorted(f + '/' for f in source_folders))}, "
                   f"the layers give it {home + '/' if home else 'no folder'}")
            continue
        for linked in sorted(links.get(library, ()) & folders.keys()):
            if folder_of_library.get(linked) not in reach[home]:
                yield f"{library} links {linked}: {home}/ may not use {folder_of_library.get(linked)}/"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    reach = may_use()
    errors = list(build_errors(root, reach)) + list(include_errors(root, reach))
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} breaches of the layers")
        return 1
    print(f"{len(LAYERS)} folders, each within its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())

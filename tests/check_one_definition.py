#!/usr/bin/python3
"""Fails when a linked program holds two different definitions of one class
of our own: the same qualified name declared at two places of the source
tree. Every translation unit then believes its own layout, and whichever
out-of-line copy of an inline member or template function (a vector's
destructor, say) the linker keeps serves both, working on the other's
objects. Whether it shows depends on what the optimiser happens to inline,
so the DWARF copy is read instead: each unit's classes at namespace scope,
named, defined (not merely declared) in a file of the repository, by where
they are declared. Classes of an anonymous namespace are each unit's own
and left out. A program without a class of our own fails: the files were
not recognised.

  check_one_definition.py PROGRAM...
"""

import os
import sys
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../tools/rvdata'))
from line_table import dwarf_info, source_name, unit_file_names  # noqa: E402
from pe_image import PEImage  # noqa: E402

CLASS_TAGS = {'DW_TAG_structure_type', 'DW_TAG_class_type', 'DW_TAG_union_type'}


def text(die, attribute):
    value = die.attributes.get(attribute)
    if value is None:
        return None
    raw = value.value
    return raw.decode('utf-8', 'replace') if isinstance(raw, bytes) else raw


def repository_file(name):
    """The path in the repository of a file the debug data names; None for
    the toolchain's and the dependencies' files (absolute) and those the
    build makes (under "build/"): cmake/Reproducible.cmake."""
    if not name or os.path.isabs(name):
        return None
    path = source_name(name)
    return None if path.startswith('build' + os.sep) else path


def class_places(path):
    """{qualified name: {"file:line", ...}} of the program's own classes."""
    dwarf = dwarf_info(PEImage(path))
    places = defaultdict(set)
    for unit in dwarf.iter_CUs():
        top = unit.get_top_DIE()
        if repository_file(text(top, 'DW_AT_name')) is None:
            continue
        files = [repository_file(name) for name in unit_file_names(dwarf, unit)]

        def walk(die, scope):
            for child in die.iter_children():
                name = text(child, 'DW_AT_name')
                if child.tag == 'DW_TAG_namespace' and name:
                    walk(child, scope + name + '::')
                elif (child.tag in CLASS_TAGS and name and 'DW_AT_declaration' not in child.attributes
                      and 'DW_AT_decl_file' in child.attributes):
                    number = child.attributes['DW_AT_decl_file'].value
                    file = files[number] if number < len(files) else None
                    if file:
                        line = child.attributes.get('DW_AT_decl_line')
                        places[scope + name].add(f'{file}:{line.value if line else 0}')

        walk(top, '')
    return places


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    failed = False
    for path in sys.argv[1:]:
        places = class_places(path)
        if not places:
            failed = True
            print(f'FAIL: {os.path.basename(path)}: no class of our own found')
        for name, where in sorted(places.items()):
            if len(where) > 1:
                failed = True
                print(f'FAIL: {os.path.basename(path)}: {name} is defined at {", ".join(sorted(where))}')
    if not failed:
        print('every class of our own has one definition')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())

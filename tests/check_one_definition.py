#!/usr/bin/python3
"""Fails when a linked program holds two different definitions of one class
of our own: the same qualified name declared at two places of the source
tree. Every translation unit then believes its own layout, and whichever
out-of-line copy of an inline member or template function (a vector's
destructor, say) the linker keeps serves both, working on the other's
objects. Whether it shows depends on what the optimiser happens to inline,
so the DWARF copy is read instead: each unit's classes at namespace scope,
named, defined (not merely declared) in a file under SOURCE_ROOT, by where
they are declared. Classes of an anonymous namespace are each unit's own
and left out.

  check_one_definition.py SOURCE_ROOT PROGRAM...
"""

import os
import sys
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../tools/rvdata'))
from line_table import compile_dir_of, dwarf_info, unit_file_names  # noqa: E402
from pe_image import PEImage  # noqa: E402

CLASS_TAGS = {'DW_TAG_structure_type', 'DW_TAG_class_type', 'DW_TAG_union_type'}


def text(die, attribute):
    value = die.attributes.get(attribute)
    if value is None:
        return None
    raw = value.value
    return raw.decode('utf-8', 'replace') if isinstance(raw, bytes) else raw


def class_places(path, source_root):
    """{qualified name: {"file:line", ...}} of the program's own classes."""
    dwarf = dwarf_info(PEImage(path))
    places = defaultdict(set)
    for unit in dwarf.iter_CUs():
        top = unit.get_top_DIE()
        if not os.path.normpath(text(top, 'DW_AT_name') or '').startswith(source_root):
            continue
        # Absolute and normalised, to be compared with the source root.
        compile_dir = compile_dir_of(unit)
        files = [os.path.normpath(os.path.join(compile_dir, name)) if name else ''
                 for name in unit_file_names(dwarf, unit)]

        def walk(die, scope):
            for child in die.iter_children():
                name = text(child, 'DW_AT_name')
                if child.tag == 'DW_TAG_namespace' and name:
                    walk(child, scope + name + '::')
                elif (child.tag in CLASS_TAGS and name and 'DW_AT_declaration' not in child.attributes
                      and 'DW_AT_decl_file' in child.attributes):
                    number = child.attributes['DW_AT_decl_file'].value
                    file = files[number] if number < len(files) else ''
                    if file.startswith(source_root):
                        line = child.attributes.get('DW_AT_decl_line')
                        places[scope + name].add(f'{os.path.relpath(file, source_root)}:{line.value if line else 0}')

        walk(top, '')
    return places


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    source_root = os.path.normpath(os.path.abspath(sys.argv[1])) + os.sep
    failed = False
    for path in sys.argv[2:]:
        for name, where in sorted(class_places(path, source_root).items()):
            if len(where) > 1:
                failed = True
                print(f'FAIL: {os.path.basename(path)}: {name} is defined at {", ".join(sorted(where))}')
    if not failed:
        print('every class of our own has one definition')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())

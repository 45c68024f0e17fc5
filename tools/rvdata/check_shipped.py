#!/usr/bin/python3
"""Checks a shipped module against the copy that keeps its DWARF data: the
shipped one carries no .debug_* section, and both place code identically
(same image base, same .text address and bytes), so addresses resolved
against the copy hold for the shipped module.

Usage: check_shipped.py SHIPPED DWARF_COPY"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_image import PEImage  # noqa: E402


def main():
    shipped, copy = PEImage(sys.argv[1]), PEImage(sys.argv[2])
    debug = [s.name for s in shipped.debug_sections()]
    if debug:
        sys.exit(f'{sys.argv[1]}: still carries {", ".join(debug)}')
    if not copy.debug_sections():
        sys.exit(f'{sys.argv[2]}: has no DWARF sections')
    a, b = shipped.section('.text'), copy.section('.text')
    if (shipped.image_base != copy.image_base or a.virtual_address != b.virtual_address
            or shipped.section_bytes('.text') != copy.section_bytes('.text')):
        sys.exit(f'{sys.argv[1]}: code is not placed as in {sys.argv[2]}')


if __name__ == '__main__':
    main()

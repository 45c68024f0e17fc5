#!/usr/bin/python3
"""Writes the RVDATA resource of a module from a linked copy that keeps its
DWARF debug information:

  u32 magic, u16 version, f64 build time (UTC, days since 1899-12-30),
  u8 flags 1 (the leak options: bit 0 leak detection on), u8 flags 2
  (1: the main program's leak options decide for this module),
  u32 D, D bytes of symbol directory (u8 id, u32 code offset, u32 size),
  u32 N, N bytes of zlib-compressed options stream,
  u32 check word (the magic enciphered with the debug-data password),
  zlib stream of (u32 L, L bytes of packed debug data).

Usage: rvdata.py --image COPY --options STREAM --output FILE
                 [--password TEXT] [--cxxfilt PROGRAM] [--addr2line PROGRAM]
                 [--leak-options BYTE] [--leak-options-from-main]
"""

import argparse
import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from inlined_code import attribute_to_callers  # noqa: E402
from line_table import line_ranges  # noqa: E402
from outside_code import named_by_procedure  # noqa: E402
from packing import NameWriter, pack_debug_data, CODE_BASE  # noqa: E402
from pe_image import PEImage  # noqa: E402
from procedures import procedures  # noqa: E402
from tea_cipher import TEACipher  # noqa: E402

MAGIC = 0x100FAB10
VERSION = 6012
# Procedures the crash reporter hooks by id, found in the image by name.
SYMBOL_IDS = {
    0: ('framework::TApplication', 'HandleException'),
    1: ('framework::TApplication', 'ShowException'),
}


def build_time():
    """UTC: the report shows it in the zone of the machine that crashed."""
    seconds = int(os.environ.get('SOURCE_DATE_EPOCH', time.time()))
    return seconds / 86400.0 + 25569.0


def symbol_directory(procs, image_base):
    out = bytearray()
    for ident, (class_name, name) in sorted(SYMBOL_IDS.items()):
        for i, p in enumerate(procs):
            if p.class_name == class_name and p.name == name:
                end = procs[i + 1].address if i + 1 < len(procs) else p.address + 1
                out += struct.pack('<BII', ident, p.address - image_base - CODE_BASE, end - p.address)
                break
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--image', required=True)
    parser.add_argument('--options', required=True)
    parser.add_argument('--output', required=True)
    parser.add_argument('--password', default='')
    parser.add_argument('--cxxfilt', default='i686-w64-mingw32-c++filt')
    parser.add_argument('--addr2line', default='i686-w64-mingw32-addr2line')
    parser.add_argument('--leak-options', type=lambda text: int(text, 0), default=0)
    parser.add_argument('--leak-options-from-main', action='store_true')
    args = parser.parse_args()
    if not 0 <= args.leak_options <= 255:
        parser.error(f'--leak-options {args.leak_options:#x} is not one byte')

    pe = PEImage(args.image)
    text = pe.section('.text')
    if text is None or not pe.debug_sections():
        sys.exit(f'rvdata: {args.image} has no code or no DWARF debug sections')
    code_start = pe.image_base + text.virtual_address
    procs = procedures(pe, args.cxxfilt)
    starts = [p.address for p in procs]
    ranges = named_by_procedure(attribute_to_callers(line_ranges(pe, code_start, code_start + text.virtual_size),
                                                     starts, args.image, args.addr2line), starts)
    password = args.password.encode('utf-8')
    cipher = TEACipher(password)
    code = pe.section_bytes('.text')
    debug = pack_debug_data(ranges, procs, pe.image_base, NameWriter(cipher),
                            lambda address: code[address - code_start:address - code_start + 3])
    with open(args.options, 'rb') as f:
        options = zlib.compress(f.read(), 9)
    directory = symbol_directory(procs, pe.image_base)

    out = bytearray()
    out += struct.pack('<IHdBB', MAGIC, VERSION, build_time(), args.leak_options,
                       1 if args.leak_options_from_main else 0)
    out += struct.pack('<I', len(directory)) + directory
    out += struct.pack('<I', len(options)) + options
    out += cipher.encrypt(struct.pack('<I', MAGIC))
    out += zlib.compress(struct.pack('<I', len(debug)) + debug, 9)
    with open(args.output + '.part', 'wb') as f:
        f.write(out)
    os.replace(args.output + '.part', args.output)


if __name__ == '__main__':
    main()

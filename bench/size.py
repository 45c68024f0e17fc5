"""Where the installer's bytes are: the file, each section's bytes in it,
and the resources by kind, for AldenforSetup.exe beside the same installer
built without the crash reporter. Prints, last:
  installer_bytes               AldenforSetup.exe's size (goal: <= 2621440)
  exe_size_ratio_with_reporter  that size / the other's (goal: <= 1.6)

usage: size.py WITH.EXE WITHOUT.EXE
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools', 'rvdata'))
from pe_image import PEImage  # noqa: E402

RT_BITMAP = 2
RT_RCDATA = 10
# The installer's pictures, BMP files in zlib streams (framework/Resources.h).
DEFLATED_BITMAP = 'DEFLATED_BITMAP'
TYPE_NAMES = {1: 'cursor', 3: 'icon', 4: 'menu', 5: 'dialog', 6: 'string', 10: 'rcdata', 12: 'cursor group',
              14: 'icon group', 16: 'version', 24: 'manifest'}


def resources(image):
    """(type, name, size) of every resource, types and names as numbers or
    upper-case strings."""
    rsrc = image.section('.rsrc')
    if rsrc is None:
        return []
    data, base = image.data, rsrc.raw_offset

    def label(key):
        if not key & 0x80000000:
            return key
        at = base + (key & 0x7FFFFFFF)
        length = struct.unpack_from('<H', data, at)[0]
        return data[at + 2:at + 2 + 2 * length].decode('utf-16-le')

    def entries(offset):
        named, numbered = struct.unpack_from('<HH', data, base + offset + 12)
        return [struct.unpack_from('<II', data, base + offset + 16 + 8 * i) for i in range(named + numbered)]

    found = []
    for type_key, names in entries(0):
        for name_key, languages in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(languages & 0x7FFFFFFF):
                size = struct.unpack_from('<I', data, base + leaf + 4)[0]
                found.append((label(type_key), label(name_key), size))
    return found


def kind(type_, name):
    if type_ in (RT_BITMAP, DEFLATED_BITMAP):
        return 'pictures'
    if type_ == RT_RCDATA and name == 'RVDATA':
        return 'RVDATA'
    return 'other'


def main():
    with_path, without_path = sys.argv[1:3]
    images = [PEImage(with_path), PEImage(without_path)]
    sizes = [os.path.getsize(with_path), os.path.getsize(without_path)]
    print(f'{"":28}{"with":>12}{"without":>12}   (bytes; without: the installer without its crash reporter)')
    print(f'{"file":28}{sizes[0]:>12}{sizes[1]:>12}')
    names = list(dict.fromkeys(s.name for image in images for s in image.sections))
    for name in names:
        raw = [(image.section(name).raw_size if image.section(name) else 0) for image in images]
        print(f'{"section " + name:28}{raw[0]:>12}{raw[1]:>12}')
    totals = []
    for image in images:
        total = {'pictures': 0, 'RVDATA': 0, 'other': 0}
        details = {}
        for type_, name, size in resources(image):
            total[kind(type_, name)] += size
            if kind(type_, name) == 'other':
                label = TYPE_NAMES.get(type_, str(type_))
                details[label] = details.get(label, 0) + size
        totals.append((total, details))
    for key in ('pictures', 'RVDATA', 'other'):
        print(f'{"resources " + key:28}{totals[0][0][key]:>12}{totals[1][0][key]:>12}')
    for label in sorted(set(totals[0][1]) | set(totals[1][1])):
        print(f'{"  other: " + label:28}{totals[0][1].get(label, 0):>12}{totals[1][1].get(label, 0):>12}')
    print(f'installer_bytes {sizes[0]}')
    print(f'exe_size_ratio_with_reporter {sizes[0] / sizes[1]:.2f}')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes the zip seeds from the zip library's test archives (made by
tests/ziplib/fixtures/make_fixtures.py): whole archives for the directory
target, and each entry's compressed data, behind the few bytes each method
target reads first, for the decompressor targets.

    zip_seeds.py <fixture folder> <corpus folder>
"""
import os
import struct
import sys
import zipfile

ARCHIVES = ['infozip.zip', 'infozip-zip64.zip', 'infozip-descriptor.zip', 'python.zip', '7zz.zip',
            'cp936-names.zip', 'comment-signature.zip', 'missing-end.zip', 'zip64-raw.zip', 'sfx-adjusted.exe',
            'central-extra-length.zip', 'legacy-shrink.zip', 'legacy-reduce.zip', 'legacy-implode.zip']
# Method -> (target, bytes before the data: factor or flags, then the size).
METHODS = {1: 'zip_unshrink', 2: 'zip_unreduce', 3: 'zip_unreduce', 4: 'zip_unreduce', 5: 'zip_unreduce',
           6: 'zip_explode', 8: 'zip_inflate'}
LIMIT = 4096


def entry_data(archive, info):
    with open(archive, 'rb') as f:
        f.seek(info.header_offset)
        local = f.read(30)
        name_length, extra_length = struct.unpack('<HH', local[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def main(fixtures, corpus):
    for name in ARCHIVES:
        data = open(os.path.join(fixtures, name), 'rb').read()
        if len(data) <= 64 * 1024:
            write(corpus, 'zip_directory', name, data)
    for name in ['legacy-shrink.zip', 'legacy-reduce.zip', 'legacy-implode.zip', 'infozip.zip', 'python.zip']:
        archive = os.path.join(fixtures, name)
        for index, info in enumerate(zipfile.ZipFile(archive).infolist()):
            target = METHODS.get(info.compress_type)
            if not target or info.flag_bits & 1:
                continue
            data = entry_data(archive, info)
            if len(data) > LIMIT or info.file_size >= 1 << 24:
                continue
            size = struct.pack('<I', info.file_size)[:3]
            if target == 'zip_unshrink':
                seed = size + data
            elif target == 'zip_unreduce':
                seed = bytes([info.compress_type - 2]) + size + data
            elif target == 'zip_explode':
                seed = bytes([info.flag_bits & 6]) + size + data
            else:
                seed = bytes([31]) + data  # small input and output blocks
            write(corpus, target, '%s-%d' % (name[:-4], index), seed)


def write(corpus, target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main(*sys.argv[1:])

#!/usr/bin/python3
"""Writes the seeds taken from a Windows build: a module's RVDATA as the
build step writes it, the installer's options stream, the zlib streams
inside that RVDATA, and the demo's encrypted product database (made by
tools/make-productdb) behind the page codec target's reads.

    build_seeds.py <Windows build folder> <corpus folder>
"""
import os
import struct
import sys

RVDATA = 'tests/crashreport/handler/own_options_library.rvdata/RVDATA.bin'
OPTIONS = 'tools/rvdata/options.bin'
DATABASE = 'demo/Maindb.db'
DATABASE_PASSWORD = b'qwmtvbhrd1987_plgnx'  # installer/UpdateAppInfoTable.h
OPTIONS_FORMAT = 6012


def write(corpus, target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def zlib_streams(rvdata):
    """The compressed options block and the compressed debug data."""
    at = 4 + 2 + 8 + 2
    directory, = struct.unpack_from('<I', rvdata, at)
    at += 4 + directory
    options, = struct.unpack_from('<I', rvdata, at)
    at += 4
    yield rvdata[at:at + options]
    yield rvdata[at + options + 4:]


def main(build, corpus):
    rvdata = open(os.path.join(build, RVDATA), 'rb').read()
    write(corpus, 'rvdata', 'own-options-library', rvdata)
    options = open(os.path.join(build, OPTIONS), 'rb').read()
    write(corpus, 'options_stream', 'installer-settings', struct.pack('<H', OPTIONS_FORMAT) + options)
    for name, stream in zip(('options-block', 'debug-data'), zlib_streams(rvdata)):
        write(corpus, 'zlib_buffer', name, struct.pack('<H', 0xFFFF) + stream)
    # Reads: the header, pages 1 and 2 (each checked against its
    # encryption again), a journal record's page number and image.
    database = open(os.path.join(build, DATABASE), 'rb').read()
    reads = bytes([0, 1 | 0 << 2, 1 | 1 << 2, 2 | 1 << 2, 3 | 1 << 2])
    seed = (bytes([len(DATABASE_PASSWORD)]) + DATABASE_PASSWORD + bytes([3, len(reads)]) + reads +
            bytes([255]) + database)
    write(corpus, 'page_codec', 'demo-database', seed)


if __name__ == '__main__':
    main(*sys.argv[1:])

#!/usr/bin/python3
"""Writes the web page target's seeds: the writes of the web test programs
(tests/crashreport/web/WebProgram.cpp and WebISAPIExtension.cpp), one
record each as the target reads them (a u32 count, a u16 length, the bytes
that fill the count over and over).

    web_seeds.py <corpus folder>
"""
import os
import struct
import sys

PAGE = b'Content-Type: text/html\n\n<html><body><h1>Orders</h1>\n<table><tr><td>row 1</td></tr>\n'
LARGE_ROW = 64 * 1024
CAP = struct.pack('<H', 4096)
LARGE_ROWS = 24


def write(count, pattern=None):
    pattern = pattern if pattern is not None else b''
    return struct.pack('<IH', count, len(pattern)) + pattern


def main(corpus):
    folder = os.path.join(corpus, 'web_page')
    os.makedirs(folder, exist_ok=True)
    seeds = {
        'cgi-page': write(len(PAGE), PAGE),
        'cgi-binary': (write(42, b'Content-Type: application/octet-stream\r\n\r\n') +
                       write(256, bytes(range(256)))),
        # The large page's writes of 64 KB, in lines of 256 bytes here.
        'cgi-large': write(len(PAGE), PAGE) + write(LARGE_ROW, b'x' * 255 + b'\n') * LARGE_ROWS,
        'cgi-nothing': b'',
        'isapi-pieces': b''.join(write(len(p), p) for p in (b'<p>7 1</p>', b'<p>7 2</p>')),
    }
    seeds = {name: CAP + data for name, data in seeds.items()}
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(*sys.argv[1:])

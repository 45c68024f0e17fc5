#!/usr/bin/python3
"""Decodes an 8-bit palette PNG with zlib and compares its pixels with a raw
capture (width and height as 32-bit little-endian numbers, then RGB rows from
the top)."""
import struct
import sys
import zlib


def decode(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at, palette, idat = 8, None, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", data[:10])
            assert (depth, colour) == (8, 3), f"bit depth {depth}, colour type {colour}"
        elif kind == b"PLTE":
            palette = [data[i:i + 3] for i in range(0, len(data), 3)]
        elif kind == b"IDAT":
            idat += data
        at += 12 + length
    raw = zlib.decompress(idat)
    rows = []
    for y in range(height):
        row = raw[y * (width + 1):(y + 1) * (width + 1)]
        assert row[0] == 0, f"row {y} has filter {row[0]}"
        rows.append(b"".join(palette[index] for index in row[1:]))
    return width, height, rows


def main(png_file, rgb_file):
    with open(png_file, "rb") as f:
        width, height, rows = decode(f.read())
    with open(rgb_file, "rb") as f:
        capture = f.read()
    expected_width, expected_height = struct.unpack("<ii", capture[:8])
    if (width, height) != (expected_width, expected_height):
        print(f"{width}x{height}, the capture is {expected_width}x{expected_height}")
        return 1
    differing = 0
    for y, row in enumerate(rows):
        start = 8 + y * width * 3
        expected = capture[start:start + width * 3]
        for x in range(width):
            if row[x * 3:x * 3 + 3] != expected[x * 3:x * 3 + 3]:
                if differing < 5:
                    print(f"pixel {x},{y}: {row[x * 3:x * 3 + 3].hex()}, captured {expected[x * 3:x * 3 + 3].hex()}")
                differing += 1
    if differing:
        print(f"{differing} pixels differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

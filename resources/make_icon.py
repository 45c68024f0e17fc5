#!/usr/bin/env python3
"""Draws the installer's icon: the seal of the wizard's banner
(make_pictures.draw_emblem) on a transparent ground, at 16, 24, 32, 48, 64,
128 and 256 pixels (the smallest two show its peak alone), as one .ico
file: the sizes up to 48 pixels as 32-bit bitmaps with their masks, which
every way of drawing an icon reads, and the larger ones as PNG, which
Windows reads from Vista on (the installer runs on 7 and later), at a tenth
of the bytes.

    make_icon.py <output.ico>

The pictures are drawn by painting over opaque colours, so each size is
drawn twice, over black and over white: where a pixel lets the ground show
through, the two differ by as much, which gives its opacity, and the black
drawing is its colour times that opacity.
"""
import os
import struct
import sys
import zlib

from make_pictures import ACCENT, WHITE, Picture, circle, draw_emblem, segment, union

SIZES = (16, 24, 32, 48, 64, 128, 256)
# Below this size the seal's ring and book run together: the seal shows its
# peak alone.
SMALLEST_WHOLE_SEAL = 32
SMALLEST_PNG = 64


def small_seal(picture, size):
    c, r = size / 2, size * 0.47
    picture.shape(circle(c, c, r), ACCENT)
    width = size / 9
    picture.shape(union(segment(c - 0.42 * r, c + 0.38 * r, c, c - 0.5 * r, width),
                        segment(c, c - 0.5 * r, c + 0.42 * r, c + 0.38 * r, width),
                        segment(c - 0.2 * r, c + 0.05 * r, c + 0.2 * r, c + 0.05 * r, width * 0.8)), WHITE)


def emblem(size, ground):
    picture = Picture(size, size, ground)
    if size < SMALLEST_WHOLE_SEAL:
        small_seal(picture, size)
    else:
        # Lines a little wider than the banner seal's (radius 46) would
        # have, to read at small sizes.
        radius = size * 0.44
        draw_emblem(picture, size / 2, size / 2 - size * 0.02, radius, max(radius / 46, 0.09 + 6 / size))
    return picture


def rgba_rows(size):
    """Rows of (r, g, b, a), top first."""
    over_black, over_white = emblem(size, (0, 0, 0)), emblem(size, (255, 255, 255))
    rows = []
    for black_row, white_row in zip(over_black.pixels, over_white.pixels):
        row = []
        for black, white in zip(black_row, white_row):
            alpha = max(0, min(255, 255 - round(sum(w - b for b, w in zip(black, white)) / 3)))
            colour = tuple(min(255, round(c * 255 / alpha)) if alpha else 0 for c in black)
            row.append(colour + (alpha,))
        rows.append(row)
    return rows


def bitmap_image(size, rows):
    """A 32-bit bottom-up bitmap of twice the height, the AND mask below
    (transparent where the pixel is fully so)."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + colours + bytes(mask)


def png_image(size, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\0' + bytes(value for pixel in row for value in pixel) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    images = []
    for size in SIZES:
        rows = rgba_rows(size)
        images.append((size, png_image(size, rows) if size >= SMALLEST_PNG else bitmap_image(size, rows)))
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b''
    for size, data in images:
        # A width or height of 256 is written as 0.
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], 'wb') as out:
        out.write(directory + entries + b''.join(data for _, data in images))


if __name__ == '__main__':
    main()

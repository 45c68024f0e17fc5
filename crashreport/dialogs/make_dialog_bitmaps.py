#!/usr/bin/env python3
"""Draws the crash dialogs' pictures as BMP files, 4 bits a pixel: each has
at most 16 colours, and so takes a sixth of the bytes of a 24-bit one.

    make_dialog_bitmaps.py <output folder>

RV_ERROR and RV_SEND are the dialogs' 32 x 32 pictures; RV_DLL, RV_BPL,
RV_VCL and RV_PAS the 16 x 16 module-kind images of the tree lists; RV_PLUS
and RV_MINUS their 13 x 13 group glyphs. The dialogs draw every picture with
the colour of its top-left pixel left out, so each is drawn over a key colour
that no shape uses. Shapes are not anti-aliased: an edge blended with the key
would leave a fringe of it on the dialog.
"""
import os
import struct
import sys

KEY = (255, 0, 255)


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[KEY] * width for _ in range(height)]

    def paint(self, inside, colour):
        """Sets every pixel whose centre `inside(x, y)` accepts."""
        for y in range(self.height):
            for x in range(self.width):
                if inside(x + 0.5, y + 0.5):
                    self.pixels[y][x] = colour

    def save(self, path):
        colours = sorted({colour for row in self.pixels for colour in row})
        if len(colours) > 16:
            raise ValueError(f"{path}: {len(colours)} colours, more than 4 bits a pixel hold")
        index = {colour: i for i, colour in enumerate(colours)}
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
        stride = ((self.width + 1) // 2 + 3) & ~3
        data = bytearray()
        for row in reversed(self.pixels):
            line = bytearray()
            for x in range(0, self.width, 2):
                high = index[row[x]]
                low = index[row[x + 1]] if x + 1 < self.width else 0
                line.append(high << 4 | low)
            data += line + bytes(stride - len(line))
        offset = 54 + len(table)
        header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 4, 0, len(data), 2835, 2835,
                           len(colours), len(colours))
        with open(path, "wb") as out:
            out.write(header + info + table + data)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def box(left, top, right, bottom):
    return lambda x, y: left <= x < right and top <= y < bottom


def stroke(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def error_picture():
    p = Picture(32, 32)
    p.paint(disc(16, 16, 15), (128, 0, 0))
    p.paint(disc(16, 16, 13.5), (214, 40, 40))
    p.paint(stroke(10.5, 10.5, 21.5, 21.5, 3.2), (255, 255, 255))
    p.paint(stroke(21.5, 10.5, 10.5, 21.5, 3.2), (255, 255, 255))
    return p


def send_picture():
    p = Picture(32, 32)
    p.paint(box(2, 7, 30, 26), (64, 64, 64))
    p.paint(box(3, 8, 29, 25), (250, 248, 235))
    p.paint(stroke(3.5, 8.5, 16, 18, 1.6), (64, 64, 64))
    p.paint(stroke(28.5, 8.5, 16, 18, 1.6), (64, 64, 64))
    p.paint(stroke(3.5, 24.5, 12, 16, 1.2), (128, 128, 128))
    p.paint(stroke(28.5, 24.5, 20, 16, 1.2), (128, 128, 128))
    return p


def module_picture(colour, mark):
    """A page with a folded corner in the module kind's colour and a mark."""
    p = Picture(16, 16)
    p.paint(box(2, 1, 14, 15), (64, 64, 64))
    p.paint(box(3, 2, 13, 14), (255, 255, 255))
    p.paint(box(3, 2, 13, 5), colour)
    mark(p, colour)
    return p


def mark_gear(p, colour):
    p.paint(disc(8, 9.5, 3), colour)
    p.paint(disc(8, 9.5, 1.2), (255, 255, 255))


def mark_package(p, colour):
    p.paint(box(5, 7, 11, 12), colour)
    p.paint(box(7.5, 7, 8.5, 12), (255, 255, 255))


def mark_window(p, colour):
    p.paint(box(4, 7, 12, 13), colour)
    p.paint(box(5, 9, 11, 12), (255, 255, 255))


def mark_lines(p, colour):
    for y in (7, 9, 11):
        p.paint(box(5, y, 11, y + 1), colour)


def glyph(plus):
    p = Picture(13, 13)
    p.paint(box(1, 1, 12, 12), (96, 96, 96))
    p.paint(box(2, 2, 11, 11), (255, 255, 255))
    p.paint(box(4, 6, 9, 7), (0, 0, 0))
    if plus:
        p.paint(box(6, 4, 7, 9), (0, 0, 0))
    return p


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pictures = {
        "rv_error": error_picture(),
        "rv_send": send_picture(),
        "rv_dll": module_picture((0, 96, 160), mark_gear),
        "rv_bpl": module_picture((160, 96, 0), mark_package),
        "rv_vcl": module_picture((0, 128, 64), mark_window),
        "rv_pas": module_picture((96, 64, 160), mark_lines),
        "rv_plus": glyph(True),
        "rv_minus": glyph(False),
    }
    for name, picture in pictures.items():
        picture.save(os.path.join(folder, name + ".bmp"))


if __name__ == "__main__":
    main()

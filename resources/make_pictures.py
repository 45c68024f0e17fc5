#!/usr/bin/env python3
"""Draws the installer's pictures as 24-bit BMP files, <name>.bmp, and the
same files in zlib streams, <name>.bmp.z, as the installer carries them
(framework/DeflatedBitmap.h): drawn shapes and gradients deflate to a few
per cent of their size.

    make_pictures.py <output folder>

Every picture is drawn here from shapes (no image is taken from anywhere
else), anti-aliased by coverage from signed distances. The pictures that lie
over the background (buttons, minimise and close, the finished picture) are
drawn over the same colours the background has beneath them, so that they
sit on it without seams.
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 640, 391
BANNER_BOTTOM = 212      # the banner's lowest edge, at the crest of its wave
STRIP_TOP = 335          # the button strip along the bottom

BANNER_TOP_COLOUR = (18, 74, 140)
BANNER_BOTTOM_COLOUR = (33, 128, 190)
CONTENT_COLOUR = (255, 255, 255)
STRIP_COLOUR = (236, 242, 248)
STRIP_LINE_COLOUR = (205, 218, 232)
ACCENT = (247, 153, 36)
GREEN = (46, 160, 67)
GREEN_DARK = (30, 122, 48)
GREEN_LIGHT = (88, 196, 104)
WHITE = (255, 255, 255)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def coverage(distance):
    """Share of a pixel inside a shape whose edge lies `distance` away
    (negative inside)."""
    return max(0.0, min(1.0, 0.5 - distance))


class Picture:
    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [[colour] * width for _ in range(height)]

    def fill(self, paint):
        for y in range(self.height):
            row = self.pixels[y]
            for x in range(self.width):
                row[x] = paint(x, y)

    def shape(self, distance, colour, box=None, opacity=1.0):
        """Blends `colour` over the pixels by the coverage of the shape that
        `distance(x, y)` describes, within `box` (left, top, right, bottom)."""
        left, top, right, bottom = box or (0, 0, self.width, self.height)
        for y in range(max(0, int(top)), min(self.height, int(math.ceil(bottom)))):
            row = self.pixels[y]
            for x in range(max(0, int(left)), min(self.width, int(math.ceil(right)))):
                alpha = coverage(distance(x + 0.5, y + 0.5)) * opacity
                if alpha > 0:
                    row[x] = mix(row[x], colour, alpha)

    def crop(self, left, top, width, height):
        part = Picture(width, height)
        for y in range(height):
            part.pixels[y] = list(self.pixels[top + y][left:left + width])
        return part

    def bmp(self):
        """The picture as a BMP file: bottom-up rows of blue, green, red."""
        stride = (self.width * 3 + 3) & ~3
        data = bytearray()
        for y in reversed(range(self.height)):
            row = bytearray()
            for r, g, b in self.pixels[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - len(row))
            data += row
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + data

    def save(self, path):
        """Writes `path` (a BMP file) and `path`.z (the file in a zlib stream)."""
        data = self.bmp()
        with open(path, "wb") as out:
            out.write(data)
        with open(path + ".z", "wb") as out:
            out.write(zlib.compress(data, 9))


# Signed distances (negative inside).

def rounded_rect(left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius

    def distance(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(dx, 0), max(dy, 0))
        return outside + min(max(dx, dy), 0) - radius
    return distance


def circle(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def ring(cx, cy, radius, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - width / 2


def segment(ax, ay, bx, by, width):
    def distance(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - width / 2
    return distance


def union(*shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def difference(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


# The background.

def banner_edge(x):
    """The lower edge of the banner: a slow wave."""
    return BANNER_BOTTOM - 9 + 9 * math.cos((x - 470) / 640 * 2 * math.pi)


def banner_colour(x, y):
    return mix(BANNER_TOP_COLOUR, BANNER_BOTTOM_COLOUR, y / BANNER_BOTTOM + 0.15 * x / WIDTH)


def background_colour(x, y):
    if y >= STRIP_TOP:
        return STRIP_LINE_COLOUR if y == STRIP_TOP else STRIP_COLOUR
    edge = banner_edge(x)
    if y + 0.5 <= edge - 0.5:
        return banner_colour(x, y)
    return mix(banner_colour(x, y), CONTENT_COLOUR, (y + 0.5) - (edge - 0.5))


# Capital letters of the title art on a grid 4 wide and 6 high; each is a
# list of strokes between grid points.
LETTERS = {
    "A": [(0, 6, 2, 0), (2, 0, 4, 6), (0.8, 3.8, 3.2, 3.8)],
    "L": [(0, 0, 0, 6), (0, 6, 3.6, 6)],
    "D": [(0, 0, 0, 6), (0, 0, 2, 0), (2, 0, 3.6, 1.6), (3.6, 1.6, 3.6, 4.4), (3.6, 4.4, 2, 6), (2, 6, 0, 6)],
    "E": [(0, 0, 0, 6), (0, 0, 3.6, 0), (0, 3, 3, 3), (0, 6, 3.6, 6)],
    "N": [(0, 6, 0, 0), (0, 0, 3.6, 6), (3.6, 6, 3.6, 0)],
    "F": [(0, 0, 0, 6), (0, 0, 3.6, 0), (0, 3, 3, 3)],
    "O": [(1.2, 0, 2.4, 0), (2.4, 0, 3.6, 1.2), (3.6, 1.2, 3.6, 4.8), (3.6, 4.8, 2.4, 6), (2.4, 6, 1.2, 6),
          (1.2, 6, 0, 4.8), (0, 4.8, 0, 1.2), (0, 1.2, 1.2, 0)],
    "R": [(0, 6, 0, 0), (0, 0, 2.6, 0), (2.6, 0, 3.6, 1), (3.6, 1, 3.6, 2), (3.6, 2, 2.6, 3), (2.6, 3, 0, 3),
          (1.6, 3, 3.6, 6)],
}


def draw_word(picture, word, left, top, cell, stroke, colour, spacing):
    x = left
    for letter in word:
        strokes = [segment(x + ax * cell, top + ay * cell, x + bx * cell, top + by * cell, stroke)
                   for ax, ay, bx, by in LETTERS[letter]]
        width = 4 * cell
        picture.shape(union(*strokes), colour, (x - stroke, top - stroke, x + width + stroke,
                                                top + 6 * cell + stroke))
        x += width + spacing
    return x - spacing


def draw_emblem(picture, cx, cy, radius, stroke=1.0):
    """An orange seal with an open book beneath a peak. `stroke` scales its
    lines, its ring and its shadow, drawn for the banner's seal."""
    s = stroke
    picture.shape(circle(cx, cy + 2 * s, radius + s), (10, 50, 100), (cx - radius - 4 * s, cy - radius - 2 * s,
                                                                      cx + radius + 4 * s, cy + radius + 6 * s), 0.35)
    picture.shape(circle(cx, cy, radius), ACCENT, (cx - radius - 2, cy - radius - 2, cx + radius + 2,
                                                   cy + radius + 2))
    picture.shape(ring(cx, cy, radius - 5 * s, 2 * s), WHITE, (cx - radius, cy - radius, cx + radius, cy + radius),
                  0.8)
    r = radius
    book = union(
        segment(cx - 0.55 * r, cy + 0.12 * r, cx, cy + 0.32 * r, 4 * s),
        segment(cx, cy + 0.32 * r, cx + 0.55 * r, cy + 0.12 * r, 4 * s),
        segment(cx - 0.55 * r, cy + 0.30 * r, cx, cy + 0.50 * r, 4 * s),
        segment(cx, cy + 0.50 * r, cx + 0.55 * r, cy + 0.30 * r, 4 * s),
        segment(cx, cy + 0.32 * r, cx, cy + 0.50 * r, 3 * s),
    )
    peak = union(segment(cx - 0.38 * r, cy + 0.02 * r, cx, cy - 0.55 * r, 5 * s),
                 segment(cx, cy - 0.55 * r, cx + 0.38 * r, cy + 0.02 * r, 5 * s),
                 segment(cx - 0.16 * r, cy - 0.17 * r, cx + 0.16 * r, cy - 0.17 * r, 4 * s))
    picture.shape(union(book, peak), WHITE, (cx - r, cy - r, cx + r, cy + r))


def background():
    picture = Picture(WIDTH, HEIGHT)
    picture.fill(background_colour)
    # Soft rings in the banner's right half.
    for cx, cy, radius, opacity in ((560, 40, 120, 0.10), (610, 150, 70, 0.08), (470, -30, 90, 0.07)):
        picture.shape(ring(cx, cy, radius, 14), WHITE, (cx - radius - 10, 0, cx + radius + 10,
                                                        min(cy + radius + 10, BANNER_BOTTOM - 20)), opacity)
    draw_emblem(picture, 128, 112, 46)
    right = draw_word(picture, "ALDENFOR", 196, 86, 7.2, 5.2, WHITE, 13)
    picture.shape(rounded_rect(198, 140, right, 143, 1.5), ACCENT, (196, 138, right + 2, 146))
    for i in range(4):
        x = right - 8 - i * 14
        picture.shape(circle(x, 158, 3), WHITE, (x - 5, 153, x + 5, 163), 0.6)
    # A thin rule above the title's line and one under the page's content.
    picture.shape(rounded_rect(200, 221, 440, 222, 0.5), (214, 226, 240), (199, 220, 441, 223))
    return picture


# Pictures over the background.

def button(scene, base, light, dark, border):
    picture = scene.crop(504, 345, 120, 36)

    def paint(x, y):
        return mix(light, dark, y / 36)
    face = rounded_rect(0.5, 0.5, 119.5, 35.5, 6)
    shaded = Picture(120, 36)
    shaded.fill(paint)
    for y in range(36):
        for x in range(120):
            alpha = coverage(face(x + 0.5, y + 0.5))
            picture.pixels[y][x] = mix(picture.pixels[y][x], shaded.pixels[y][x], alpha)
    picture.shape(difference(face, rounded_rect(1.5, 1.5, 118.5, 34.5, 5)), border)
    picture.shape(rounded_rect(6, 2.5, 114, 3.5, 0.5), WHITE, None, 0.35 if base else 0.0)
    return picture


def minimise(scene, left, width, colour, shade=None):
    picture = scene.crop(left, 0, width, 24)
    if shade:
        picture.shape(rounded_rect(0, -4, 24, 24, 3), shade[0], None, shade[1])
    picture.shape(rounded_rect(7, 14, 17, 16, 0.6), colour)
    return picture


def close(scene, colour, shade=None):
    picture = scene.crop(596, 0, 43, 24)
    if shade:
        picture.shape(rounded_rect(0, -4, 43, 24, 3), shade[0], None, shade[1])
    picture.shape(union(segment(17, 7, 26, 16, 2.2), segment(26, 7, 17, 16, 2.2)), colour)
    return picture


def finished():
    picture = Picture(130, 60, CONTENT_COLOUR)
    picture.shape(rounded_rect(2, 6, 128, 54, 24), (232, 246, 235))
    picture.shape(circle(30, 30, 21), GREEN)
    picture.shape(union(segment(20, 31, 27, 38, 4.5), segment(27, 38, 41, 22, 4.5)), WHITE)
    for i, width in enumerate((64, 50, 38)):
        y = 19 + i * 11
        picture.shape(rounded_rect(60, y, 60 + width, y + 4, 2), GREEN_LIGHT if i else GREEN)
    return picture


def agreement_footer():
    picture = Picture(446, 38)
    picture.fill(lambda x, y: STRIP_LINE_COLOUR if y == 0 else mix(STRIP_COLOUR, (226, 234, 243), y / 38))
    draw_emblem(picture, 24, 19, 13)
    draw_word(picture, "ALDENFOR", 46, 13, 1.8, 1.6, BANNER_TOP_COLOUR, 4)
    return picture


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    hover_shade = ((255, 255, 255), 0.22)
    pressed_shade = ((0, 20, 50), 0.30)
    red = ((214, 48, 49), 1.0)
    scene = background()
    pictures = {
        "background": scene,
        "button": button(scene, True, GREEN_LIGHT, GREEN, GREEN_DARK),
        "button_light": button(scene, False, (255, 255, 255), (232, 240, 235), GREEN),
        "button_hover": button(scene, True, (64, 186, 84), GREEN_DARK, (22, 96, 38)),
        "minimise": minimise(scene, 571, 27, WHITE),
        "minimise_hover": minimise(scene, 571, 24, WHITE, hover_shade),
        "minimise_pressed": minimise(scene, 570, 24, (220, 230, 240), pressed_shade),
        "close": close(scene, WHITE),
        "close_hover": close(scene, WHITE, red),
        "close_pressed": close(scene, (240, 220, 220), ((160, 30, 30), 1.0)),
        "finished": finished(),
        "agreement_footer": agreement_footer(),
    }
    for name, picture in pictures.items():
        picture.save(os.path.join(folder, name + ".bmp"))


if __name__ == "__main__":
    main()

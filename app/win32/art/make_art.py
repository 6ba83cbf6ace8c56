#!/usr/bin/env python3
"""Draws the Windows program's icon and button glyphs and writes them as 16-colour files.

  rendalo.ico  the program's icon: 32 x 32, 16 colours, with its transparency mask
  start.bmp    the Start glyph  } each 32 x 16: the normal image on the left, the
  exit.bmp     the Exit glyph   } disabled image on the right (16 x 16 each); fuchsia
  open.bmp     the Open glyph   } marks the transparent pixels

The images are drawn here from a few shapes on the standard 16-colour palette, so they
can be changed and written again with: python3 make_art.py (in this folder).
"""
import math
import os
import struct

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)
TRANSPARENT = FUCHSIA


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[TRANSPARENT] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def polygon(self, points, fill, outline=None):
        for y in range(self.height):
            for x in range(self.width):
                if inside(points, x + 0.5, y + 0.5):
                    self.put(x, y, fill)
        if outline is not None:
            for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
                self.line(x0, y0, x1, y1, outline)

    def line(self, x0, y0, x1, y1, colour):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for i in range(steps + 1):
            t = i / steps
            self.put(int(round(x0 + (x1 - x0) * t - 0.01)), int(round(y0 + (y1 - y0) * t - 0.01)),
                     colour)

    def disc(self, cx, cy, radius, fill, outline=None):
        for y in range(self.height):
            for x in range(self.width):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= radius:
                    edge = outline is not None and d > radius - 1.0
                    self.put(x, y, outline if edge else fill)

    def rect(self, x0, y0, x1, y1, fill, outline=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = outline is not None and (x in (x0, x1) or y in (y0, y1))
                self.put(x, y, outline if edge else fill)


def inside(points, x, y):
    result = False
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def disabled(glyph):
    """The classic disabled look: the shape in gray, embossed with white one pixel down-right."""
    out = Canvas(glyph.width, glyph.height)
    for y in range(glyph.height):
        for x in range(glyph.width):
            if glyph.pixels[y][x] != TRANSPARENT:
                out.put(x + 1, y + 1, WHITE)
    for y in range(glyph.height):
        for x in range(glyph.width):
            colour = glyph.pixels[y][x]
            if colour == TRANSPARENT:
                continue
            r, g, b = PALETTE[colour]
            if 0.3 * r + 0.59 * g + 0.11 * b < 200:
                out.put(x, y, GRAY)
            elif out.pixels[y][x] == TRANSPARENT:
                out.put(x, y, SILVER)
    return out


def start_glyph():
    c = Canvas(16, 16)
    c.polygon([(1, 5), (8, 5), (8, 1), (15, 8), (8, 15), (8, 11), (1, 11)], LIME, GREEN)
    return c


def exit_glyph():
    c = Canvas(16, 16)
    c.rect(2, 1, 11, 14, SILVER, BLACK)           # the frame
    c.polygon([(3, 2), (9, 4), (9, 15), (3, 13)], RED, MAROON)  # the door, swung open
    c.put(8, 9, YELLOW)
    c.line(12, 8, 15, 8, GREEN)                   # the way out
    c.line(14, 6, 15, 8, GREEN)
    c.line(14, 10, 15, 8, GREEN)
    return c


def open_glyph():
    c = Canvas(16, 16)
    c.rect(1, 3, 6, 5, YELLOW, OLIVE)
    c.rect(1, 5, 14, 13, YELLOW, OLIVE)
    c.polygon([(3, 8), (15, 8), (13, 13), (1, 13)], SILVER, OLIVE)
    return c


def program_icon():
    c = Canvas(32, 32)
    c.disc(16, 16, 15, SILVER, NAVY)              # the disc
    c.disc(16, 16, 8, TEAL)
    c.disc(16, 16, 3.5, WHITE, BLACK)             # its hole
    for i in range(5):                            # a gleam on the surface
        c.put(7 + i, 9 - i // 2, WHITE)
    c.polygon([(20, 1), (31, 1), (31, 12)], RED, MAROON)  # the update arrow's head
    return c


def packed_rows(canvas):
    """4-bit pixel rows, bottom-up, each padded to a multiple of four bytes."""
    rows = []
    for y in reversed(range(canvas.height)):
        row = bytearray()
        line = canvas.pixels[y]
        for x in range(0, canvas.width, 2):
            row.append((line[x] << 4) | line[x + 1])
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    return b"".join(rows)


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def info_header(width, height):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, 0, 0, 0, 16, 0)


def write_bmp(path, canvas):
    pixels = packed_rows(canvas)
    header_size = 14 + 40 + 64
    data = (struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
            + info_header(canvas.width, canvas.height) + palette_bytes() + pixels)
    with open(path, "wb") as out:
        out.write(data)


def write_ico(path, canvas):
    colour = packed_rows(canvas)
    mask = bytearray()
    for y in reversed(range(canvas.height)):
        bits = 0
        for x in range(canvas.width):
            bits = (bits << 1) | (1 if canvas.pixels[y][x] == TRANSPARENT else 0)
        mask += bits.to_bytes(canvas.width // 8, "big")
        while len(mask) % 4:
            mask.append(0)
    # Transparent pixels are black in the colour image, so the mask shows what is below.
    colour_canvas = Canvas(canvas.width, canvas.height)
    for y in range(canvas.height):
        for x in range(canvas.width):
            p = canvas.pixels[y][x]
            colour_canvas.pixels[y][x] = BLACK if p == TRANSPARENT else p
    image = info_header(canvas.width, canvas.height * 2) + palette_bytes() + \
        packed_rows(colour_canvas) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", canvas.width, canvas.height, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(directory + image)


def glyph_pair(glyph):
    pair = Canvas(32, 16)
    for half, image in enumerate((glyph, disabled(glyph))):
        for y in range(16):
            for x in range(16):
                pair.pixels[y][half * 16 + x] = image.pixels[y][x]
    return pair


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write_ico(os.path.join(here, "rendalo.ico"), program_icon())
    write_bmp(os.path.join(here, "start.bmp"), glyph_pair(start_glyph()))
    write_bmp(os.path.join(here, "exit.bmp"), glyph_pair(exit_glyph()))
    write_bmp(os.path.join(here, "open.bmp"), glyph_pair(open_glyph()))


if __name__ == "__main__":
    main()

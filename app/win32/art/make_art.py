#!/usr/bin/env python3
"""Draws the Windows program's icon and button glyphs and writes them as 16-colour files.

  rendalo.ico  the program's icon: 32 x 32, 16 colours, with its transparency mask
  start.bmp    the Start glyph  } each 32 x 16: the normal image on the left, the
  exit.bmp     the Exit glyph   } disabled image on the right (16 x 16 each); fuchsia
  open.bmp     the Open glyph   } marks the transparent pixels

and the same icon for the Linux desktop's hicolor theme, into packaging/linux/icons/:

  rendalo.svg            the icon's shapes, scalable
  rendalo-N.png          the icon at N x N pixels (16, 32, 48, 64, 128, 256), smoothed

The images are drawn here from a few shapes on the standard 16-colour palette, so they
can be changed and written again with: python3 make_art.py (in this folder). With a
folder as argument, every file is written there instead (the build checks with it that
the files in the tree are the ones this script draws).
"""
import math
import os
import struct
import sys
import zlib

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


# The program icon's shapes on its 32 x 32 grid, for the desktop icons. The disc, its
# teal band and its hole are rings around the centre; the arrow head is a triangle with a
# one-pixel outline through the centres of its corner pixels, like the 16-colour drawing.
ICON_CENTRE = 16.0
ICON_ARROW = [(20, 1), (31, 1), (31, 12)]
ICON_GLEAM = [(7 + i, 9 - i // 2) for i in range(5)]


def segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - x0 - t * dx, py - y0 - t * dy)


def icon_colour_at(x, y):
    """The palette colour of the program icon at point (x, y) of its 32 x 32 grid, or None."""
    colour = None
    d = math.hypot(x - ICON_CENTRE, y - ICON_CENTRE)
    if d <= 15:
        colour = NAVY if d > 14 else SILVER
    if d <= 8:
        colour = TEAL
    if d <= 3.5:
        colour = BLACK if d > 2.5 else WHITE
    if any(gx <= x < gx + 1 and gy <= y < gy + 1 for gx, gy in ICON_GLEAM):
        colour = WHITE
    if inside(ICON_ARROW, x, y):
        colour = RED
    corners = [(cx + 0.5, cy + 0.5) for cx, cy in ICON_ARROW]
    for (x0, y0), (x1, y1) in zip(corners, corners[1:] + corners[:1]):
        if segment_distance(x, y, x0, y0, x1, y1) <= 0.5:
            colour = MAROON
    return colour


def icon_rgba(size, samples=4):
    """The program icon at size x size pixels, each the average of samples x samples points."""
    rows = []
    scale = 32.0 / size
    for py in range(size):
        row = bytearray()
        for px in range(size):
            red = green = blue = alpha = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = icon_colour_at((px + (sx + 0.5) / samples) * scale,
                                            (py + (sy + 0.5) / samples) * scale)
                    if colour is not None:
                        r, g, b = PALETTE[colour]
                        red, green, blue, alpha = red + r, green + g, blue + b, alpha + 1
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes((red // alpha, green // alpha, blue // alpha,
                              alpha * 255 // (samples * samples)))
        rows.append(bytes(row))
    return rows


def write_png(path, size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in icon_rgba(size))
    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(data)


def write_svg(path):
    def rgb(colour):
        return "#%02x%02x%02x" % PALETTE[colour]
    arrow = " ".join("%g,%g" % (x + 0.5, y + 0.5) for x, y in ICON_ARROW)
    gleam = "".join('  <rect x="%d" y="%d" width="1" height="1" fill="%s"/>\n' % (x, y, rgb(WHITE))
                    for x, y in ICON_GLEAM)
    text = (
        '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">\n'
        '  <circle cx="16" cy="16" r="14.5" fill="%s" stroke="%s" stroke-width="1"/>\n'
        '  <circle cx="16" cy="16" r="8" fill="%s"/>\n'
        '  <circle cx="16" cy="16" r="3" fill="%s" stroke="%s" stroke-width="1"/>\n'
        '%s'
        '  <polygon points="%s" fill="%s" stroke="%s" stroke-width="1"/>\n'
        '</svg>\n') % (rgb(SILVER), rgb(NAVY), rgb(TEAL), rgb(WHITE), rgb(BLACK), gleam, arrow,
                       rgb(RED), rgb(MAROON))
    with open(path, "w", newline="\n") as out:
        out.write(text)


def glyph_pair(glyph):
    pair = Canvas(32, 16)
    for half, image in enumerate((glyph, disabled(glyph))):
        for y in range(16):
            for x in range(16):
                pair.pixels[y][half * 16 + x] = image.pixels[y][x]
    return pair


ICON_SIZES = (16, 32, 48, 64, 128, 256)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    art = sys.argv[1] if len(sys.argv) > 1 else here
    icons = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "..", "..", "packaging", "linux", "icons")
    os.makedirs(icons, exist_ok=True)
    write_ico(os.path.join(art, "rendalo.ico"), program_icon())
    write_bmp(os.path.join(art, "start.bmp"), glyph_pair(start_glyph()))
    write_bmp(os.path.join(art, "exit.bmp"), glyph_pair(exit_glyph()))
    write_bmp(os.path.join(art, "open.bmp"), glyph_pair(open_glyph()))
    write_svg(os.path.join(icons, "rendalo.svg"))
    for size in ICON_SIZES:
        write_png(os.path.join(icons, "rendalo-%d.png" % size), size)


if __name__ == "__main__":
    main()

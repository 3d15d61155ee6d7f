#!/usr/bin/env python3
"""Draws the settings page list's icons: 24x24 24-bit bitmaps, one normal and one selected per page kind,
with magenta in the top-left pixel as the transparent colour.

    make_page_icons.py <output folder>   (writes page_<id>.bmp, and check_<id>.bmp for the check lists)
"""
import math
import os
import struct
import sys

# (normal id, selected id, colour) per kind 0..8, then the one pair for every other kind.
KINDS = [(139, 162, (90, 140, 200)), (154, 163, (80, 170, 120)), (155, 170, (230, 160, 40)),
         (161, 166, (120, 120, 130)), (157, 167, (60, 150, 190)), (156, 164, (200, 90, 120)),
         (158, 165, (230, 120, 50)), (159, 169, (150, 90, 190)), (160, 168, (60, 160, 160)),
         (3, 172, (110, 130, 150))]
KEY = (255, 0, 255)
CHECK_KEY = (215, 221, 224)
CHECKS = [(141, True), (142, False)]


def pixel(x, y, colour, selected):
    if x == 0 and y == 0:
        return KEY
    d = math.hypot(x + 0.5 - 12, y + 0.5 - 12)
    if d > 10.5:
        return KEY
    if selected and d > 8.5:
        return (255, 255, 255)
    shade = 1.0 - 0.35 * (y / 24.0)
    return tuple(min(255, int(c * shade)) for c in colour)


def write_bmp(path, colour, selected):
    size = 24
    row = size * 3  # 72 bytes: already a multiple of 4
    data = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        for x in range(size):
            r, g, b = pixel(x, y, colour, selected)
            data += bytes((b, g, r))
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)
    assert row * size == len(data)


def check_pixel(x, y, checked):
    """The list's check marks: a box on the page colour (the transparent one), ticked or empty."""
    if x < 3 or x > 16 or y < 1 or y > 14:
        return CHECK_KEY
    if x in (3, 16) or y in (1, 14):
        return (90, 100, 112)
    if checked and ((x - 5 in (y - 6, y - 7) and 5 <= x <= 8) or (x + y in (19, 20) and 8 <= x <= 14)):
        return (30, 110, 200)
    return (255, 255, 255)


def write_check_bmp(path, checked):
    width, height = 20, 16
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows of 60 bytes, already a multiple of 4
        for x in range(width):
            r, g, b = check_pixel(x, y, checked)
            data += bytes((b, g, r))
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for normal, chosen, colour in KINDS:
        write_bmp(os.path.join(out, 'page_%d.bmp' % normal), colour, False)
        write_bmp(os.path.join(out, 'page_%d.bmp' % chosen), colour, True)
    for number, checked in CHECKS:
        write_check_bmp(os.path.join(out, 'check_%d.bmp' % number), checked)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Draws the board's icon (a sun rising over a wave) as a 16x16 and 32x32 32-bit .ico file.

    make_icon.py <output.ico>
"""
import math
import struct
import sys


def pixel(x, y, size):
    """RGBA of one pixel, sampled at its centre on a 0..1 square."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # Rounded square of deep blue as the background.
    r = 0.18
    dx = max(abs(u - 0.5) - (0.5 - r), 0.0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0.0)
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    colour = (24, 52, 120)
    # The sun: an orange disc whose lower half the sea hides.
    if math.hypot(u - 0.5, v - 0.55) < 0.26:
        colour = (250, 170, 40)
    # The sea below a gentle wave line, with a white crest.
    wave = 0.58 + 0.05 * math.sin(u * math.pi * 3.0)
    if v > wave:
        colour = (40, 120, 200)
    if abs(v - wave) < 0.045:
        colour = (245, 245, 250)
    return colour + (255,)


def image(size):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask."""
    rows = []
    mask = []
    stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray()
        bits = bytearray(stride)
        for x in range(size):
            red, green, blue, alpha = pixel(x, y, size)
            row += bytes((blue, green, red, alpha))
            if alpha == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask.append(bytes(bits))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"".join(mask)


def main():
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

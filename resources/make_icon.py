#!/usr/bin/env python3
"""Draws the installer's icon and writes it as a Windows .ico: 16, 24, 32 and 48 pixels
square, 32 bits per pixel (BGRA with alpha, plus the 1-bit mask that the format requires).

The picture: a blue rounded square holding a white arrow that points down onto a bar,
"put into place". Drawn at each size from the same shapes in unit coordinates, with 4 x 4
supersampling for smooth edges.

Usage: make_icon.py OUTPUT
"""
import struct
import sys

SIZES = (16, 24, 32, 48)
SAMPLES = 4

BLUE_TOP = (0x3A, 0x7B, 0xD5)
BLUE_BOTTOM = (0x1F, 0x4E, 0x9C)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y):
    margin, radius = 0.04, 0.2
    lo, hi = margin + radius, 1 - margin - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and margin <= x <= 1 - margin \
        and margin <= y <= 1 - margin


def in_arrow(x, y):
    # y grows downwards: a shaft, then a head whose point rests above the bar.
    if 0.42 <= x <= 0.58 and 0.18 <= y <= 0.48:
        return True
    if 0.46 <= y <= 0.70:
        half = (0.70 - y) * 1.0
        return abs(x - 0.5) <= half
    return False


def in_bar(x, y):
    return 0.22 <= x <= 0.78 and 0.76 <= y <= 0.84


def pixel(size, px, py):
    """Colour and alpha of one pixel, averaged over its samples."""
    red = green = blue = alpha = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if not in_rounded_square(x, y):
                continue
            if in_arrow(x, y) or in_bar(x, y):
                colour = WHITE
            else:
                colour = tuple(t + (b - t) * y for t, b in zip(BLUE_TOP, BLUE_BOTTOM))
            red, green, blue = red + colour[0], green + colour[1], blue + colour[2]
            alpha += 1
    if alpha == 0:
        return (0, 0, 0, 0)
    return (round(red / alpha), round(green / alpha), round(blue / alpha),
            round(255 * alpha / SAMPLES ** 2))


def image(size):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask_row_bytes = (size + 31) // 32 * 4
    mask = bytearray()
    for py in reversed(range(size)):
        row_mask = bytearray(mask_row_bytes)
        for px in range(size):
            r, g, b, a = pixel(size, px, py)
            pixels += bytes((b, g, r, a))
            if a == 0:  # transparent where no alpha-aware system draws it
                row_mask[px // 8] |= 0x80 >> (px % 8)
        mask += row_mask
    return header + bytes(pixels) + bytes(mask)


def icon_file():
    images = [image(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(images)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file())

#!/usr/bin/env python3
"""Turns the 32-bit top-down BMP files that capture.exe saves into PNG files, with Python's
standard library alone.

Usage: to_png.py BMP PNG
"""
import struct
import sys
import zlib


def bmp_pixels(data):
    """(width, height, rows of RGB bytes) of a 32-bit BMP, top-down or bottom-up."""
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 32, "not a 32-bit BMP"
    rows = []
    for y in range(abs(height)):
        row = data[offset + y * width * 4:offset + (y + 1) * width * 4]
        rgb = bytearray()
        for x in range(width):
            blue, green, red = row[4 * x:4 * x + 3]
            rgb += bytes((red, green, blue))
        rows.append(bytes(rgb))
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(source, target):
    with open(source, "rb") as f:
        width, height, rows = bmp_pixels(f.read())
    with open(target, "wb") as f:
        f.write(png(width, height, rows))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

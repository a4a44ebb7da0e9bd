#!/usr/bin/env python3
"""Draws the program's own splash image: a 24-bit bitmap with a vertical blue
gradient and a light band, written to the path given."""
import struct
import sys

WIDTH, HEIGHT = 320, 160


def pixel(x, y):
    # Rows are stored bottom-up; y counts from the bottom here.
    t = y / (HEIGHT - 1)
    blue = int(0x60 + 0x80 * t)
    green = int(0x20 + 0x30 * t)
    if 60 <= y < 64:
        return (0xE0, 0xE0, 0xE0)
    return (blue, green, 0x10)  # bytes are blue, green, red


def main(path):
    row_bytes = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            row += bytes(pixel(x, y))
        row += b"\0" * (row_bytes - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    main(sys.argv[1])

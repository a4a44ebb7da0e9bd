#!/usr/bin/env python3
"""Draws the program's own images into the folder given: the splash image (Splash.bmp,
a 24-bit bitmap with a vertical blue gradient and a light band) and the program icon
(VXIx.ico, 32 x 32 with 32-bit colour: a light disc on blue)."""
import os
import struct
import sys

SPLASH_WIDTH, SPLASH_HEIGHT = 320, 160
ICON_SIZE = 32


def splash_pixel(y):
    # Rows are stored bottom-up; y counts from the bottom here. Bytes are blue, green, red.
    t = y / (SPLASH_HEIGHT - 1)
    if 60 <= y < 64:
        return (0xE0, 0xE0, 0xE0)
    return (int(0x60 + 0x80 * t), int(0x20 + 0x30 * t), 0x10)


def write_splash(path):
    row_bytes = (SPLASH_WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(SPLASH_HEIGHT):
        row = bytearray(bytes(splash_pixel(y)) * SPLASH_WIDTH)
        row += b"\0" * (row_bytes - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, SPLASH_WIDTH, SPLASH_HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def write_icon(path):
    size = ICON_SIZE
    colour = bytearray()
    for y in range(size):
        for x in range(size):
            dx, dy = x - 15.5, y - 15.5
            if dx * dx + dy * dy < 9 * 9:
                colour += bytes((0xF0, 0xF0, 0xF0, 0xFF))
            else:
                colour += bytes((0xC0, 0x50, 0x10, 0xFF))
    mask = b"\0" * (size * 4)  # one bit a pixel, rows padded to 4 bytes: all opaque
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = info + bytes(colour) + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_splash(os.path.join(folder, "Splash.bmp"))
    write_icon(os.path.join(folder, "VXIx.ico"))

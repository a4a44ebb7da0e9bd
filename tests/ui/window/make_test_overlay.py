#!/usr/bin/env python3
"""Writes the editor tests' own header overlay, which the test program carries under the
name the editor looks for: a small PNG, clear but for a magenta band in its middle."""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    width, height = 16, 8
    clear = b"\x00\x00\x00\x00"
    band = b"\xff\x00\xff\xff"
    row = clear * 6 + band * 4 + clear * 6
    rows = b"".join(b"\x00" + row for _ in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1])

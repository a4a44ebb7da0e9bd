#!/usr/bin/env python3
"""Draws the editor's status-bar bitmaps and writes them with a resource script.

    make_editor_art.py <output folder>

Every bitmap is drawn by code here as a 24-bit BMP; the output is the same byte for byte
on every run. Row layout (the panes blit from these rows):
  IDB_StatusBarProgress   194 x 32: rows 0-15 background, 16-31 the filled bar
  IDB_StatusBarBlankPanel 194 x 32: rows 0-15 background
  IDB_StatusBarMeter      119 x 32: rows 0-15 background, 16-31 the bar
  IDB_StatusBarLevels     119 x 32: rows 0-15 background, 16-23 left bar, 24-31 right bar
  IDB_StatusBarMidiPortLinkage 189 x 32: rows 0-15 inputs closed, 16-31 inputs open
  IDB_StatusPorts          96 x 48: 12 x 12 lights, column 12 i for port i, row 12 r for
                           state r (0 linked, 1 active, 2 own and open, 3 own and closed)
  IDB_StatusBarSinglePort  63 x 32: rows 0-15 inputs closed, 16-31 inputs open
Outputs: <name>.bmp per bitmap and editor_art.rc, which also takes in the editor's
dialog templates (EditorDialogs.rc, found on the include path).
"""

import os
import struct
import sys


def bmp(width, height, pixel):
    """pixel(x, y) -> (r, g, b) with y from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def panel(top, bottom, x, y, width, height=16):
    """A bevelled panel: light top-left edge, dark bottom-right edge, a vertical gradient."""
    yy = y % 16
    if yy == 0 or x == 0:
        return mix(top, (255, 255, 255), 0.5)
    if yy == height - 1 or x == width - 1:
        return mix(bottom, (0, 0, 0), 0.4)
    return mix(top, bottom, yy / (height - 1))


LIGHT_TOP, LIGHT_BOTTOM = (0xDE, 0xDE, 0xE6), (0xB8, 0xB8, 0xC6)
DARK_TOP, DARK_BOTTOM = (0x4C, 0x4C, 0x66), (0x30, 0x30, 0x42)
BAR_TOP, BAR_BOTTOM = (0x6E, 0x8E, 0xD8), (0x3A, 0x56, 0xA0)
GREEN_TOP, GREEN_BOTTOM = (0x9C, 0xE6, 0x8C), (0x52, 0xB4, 0x46)


def progress(x, y):
    if y < 16:
        return panel(DARK_TOP, DARK_BOTTOM, x, y, 194)
    return panel(BAR_TOP, BAR_BOTTOM, x, y, 194)


def blank(x, y):
    return panel(LIGHT_TOP, LIGHT_BOTTOM, x, y, 194)


def meter(x, y):
    if y < 16:
        return panel(LIGHT_TOP, LIGHT_BOTTOM, x, y, 119)
    return panel(GREEN_TOP, GREEN_BOTTOM, x, y, 119)


def levels(x, y):
    if y < 16:
        base = panel(DARK_TOP, DARK_BOTTOM, x, y, 119)
        return base if y != 8 else mix(base, (0, 0, 0), 0.5)
    t = x / 118.0
    colour = mix((0x46, 0xD2, 0x5A), (0xF2, 0xC8, 0x32), min(1.0, t * 1.3)) if t < 0.85 else (0xE8, 0x46, 0x3C)
    edge = (y % 8) in (0, 7)
    return mix(colour, (0, 0, 0), 0.35) if edge else colour


def linkage(x, y):
    base = panel(LIGHT_TOP, LIGHT_BOTTOM, x, y, 189)
    # The inputs switch left of the lights: a socket, lit green when the inputs are open.
    if 6 <= x < 48 and 3 <= y % 16 < 13:
        lit = y >= 16
        face = (0x46, 0xC8, 0x5A) if lit else (0x78, 0x78, 0x88)
        if x in (6, 47) or y % 16 in (3, 12):
            return mix(face, (0, 0, 0), 0.5)
        return face
    return base


LIGHTS = [(0x50, 0x5A, 0x96), (0x3C, 0xF0, 0x50), (0xF2, 0xC8, 0x32), (0x5A, 0x5A, 0x64)]


def ports(x, y):
    state = y // 12
    cx, cy = x % 12 - 5.5, y % 12 - 5.5
    d = (cx * cx + cy * cy) ** 0.5
    colour = LIGHTS[state]
    if d > 5.5:
        return LIGHT_BOTTOM
    if d > 4.5:
        return mix(colour, (0, 0, 0), 0.5)
    return mix(colour, (255, 255, 255), max(0.0, 0.5 - d / 8))


def single(x, y):
    base = panel(LIGHT_TOP, LIGHT_BOTTOM, x, y, 63)
    if 6 <= x < 50 and 4 <= y % 16 < 12:
        return (0x46, 0xC8, 0x5A) if y >= 16 else (0x78, 0x78, 0x88)
    return base


BITMAPS = [
    ("IDB_StatusBarProgress", 194, 32, progress),
    ("IDB_StatusBarBlankPanel", 194, 32, blank),
    ("IDB_StatusBarMeter", 119, 32, meter),
    ("IDB_StatusBarLevels", 119, 32, levels),
    ("IDB_StatusBarMidiPortLinkage", 189, 32, linkage),
    ("IDB_StatusPorts", 96, 48, ports),
    ("IDB_StatusBarSinglePort", 63, 32, single),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["// Made by make_editor_art.py: the editor's bitmaps and dialog templates.",
             '#include "EditorDialogs.rc"', ""]
    for name, w, h, draw in BITMAPS:
        path = os.path.join(out, name + ".bmp")
        data = bmp(w, h, draw)
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old != data:
            with open(path, "wb") as f:
                f.write(data)
        lines.append('%s BITMAP "%s"' % (name, path.replace("\\", "/")))
    text = "\n".join(lines) + "\n"
    rc = os.path.join(out, "editor_art.rc")
    if not os.path.exists(rc) or open(rc).read() != text:
        with open(rc, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()

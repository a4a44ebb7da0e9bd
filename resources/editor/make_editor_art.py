#!/usr/bin/env python3
"""Draws the editor's bitmaps and pictures and writes them with a resource script.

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
  IDB_ProductLogo         850 x 51: the header strip: a dark gradient, a round mark and
                          the product name "VXI" (the letters' places are in LOGO_*)
  219-224                  24 x 24: the key map editor's tool buttons, up and pressed:
                           silence 219/224, remap 220/223, revert 221/222
  225                      64 x 16: the rule template list's four valid-on icons
  226                      80 x 16: the loaded-instruments list's icons, 20 x 16 each on
                           green (the mask colour): blank, an instrument, a stack, effects
  IDB_About               431 x 249: the about window's background: a pale shade with
                          rounded corners in pure red (the window's see-through colour),
                          a thin frame and an accent rule under the title line
  227                      84 x 16: the preset organiser's tree icons, 21 x 16 each on
                           green (the mask colour): a bank (a closed folder), the
                           selected bank (an open folder), a preset (a page with a note)
                           and the selected preset (the page lit)
Pictures (PNG, resource type "PNG"):
  HeaderOverlay_PBVexa.png 850 x 51, with alpha: a soft sheen over the header's top half
  BackgroundTexture.png    64 x 64: the dark tile behind the strips and edit views
  IDB_AboutOverlay_KORVEL.PNG 48 x 36, with alpha: the maker's round mark for the about
                          window's bottom-right corner (a resource named as it is, without
                          the RES\PNGS\ folder)
Outputs: <name>.bmp per bitmap, <name>.png per picture and editor_art.rc, which also
takes in the editor's dialog templates (EditorDialogs.rc, found on the include path).
A binary that carries a header overlay of its own defines VXI_OWN_HEADER_OVERLAY before
it includes editor_art.rc.
"""

import math
import os
import struct
import sys
import zlib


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


# --------------------------------------------------------------------------------------
# The header: logo bitmap, sheen overlay and the shared background tile.

LOGO_W, LOGO_H = 850, 51
LOGO_TOP, LOGO_BOTTOM = (0x26, 0x2B, 0x3A), (0x11, 0x13, 0x1A)
LOGO_ACCENT = (0x4C, 0xA6, 0xE0)
LOGO_INK = (0xE8, 0xEC, 0xF4)
LOGO_MARK = (40.0, 25.5, 16.0)  # centre x, centre y, ring radius
LOGO_LETTER_TOP, LOGO_LETTER_BOTTOM = 11.0, 40.0
LOGO_STROKE = 6.0
# The letters as strokes (x0, y0, x1, y1): V, X and I.
LOGO_STROKES = [
    (77.0, 11.0, 90.0, 40.0), (103.0, 11.0, 90.0, 40.0),
    (113.0, 11.0, 137.0, 40.0), (137.0, 11.0, 113.0, 40.0),
    (153.0, 11.0, 153.0, 40.0),
]
# Three bars inside the ring, like a level display: (x, half height).
LOGO_BARS = [(33.0, 5.0), (40.0, 9.0), (47.0, 6.5)]


def segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
    ex, ey = px - (x0 + t * dx), py - (y0 + t * dy)
    return (ex * ex + ey * ey) ** 0.5


def ring_mark(px, py, centre, radius, ring_half, bars, bar_half, ink):
    """The round mark: an accent ring with level bars inside, as the colour under a
    sample point, or None off the mark. bars are (x, half height) around the centre."""
    cx, cy = centre
    d = ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5
    if abs(d - radius) <= ring_half:
        return LOGO_ACCENT
    for bx, half in bars:
        if abs(px - bx) <= bar_half and abs(py - cy) <= half:
            return ink
    return None


def logo_shape(px, py):
    """The colour of the shape under a sample point, or None for the background."""
    cx, cy, r = LOGO_MARK
    mark = ring_mark(px, py, (cx, cy), r, 1.5, LOGO_BARS, 2.0, LOGO_INK)
    if mark is not None:
        return mark
    for x0, y0, x1, y1 in LOGO_STROKES:
        if segment_distance(px, py, x0, y0, x1, y1) <= LOGO_STROKE / 2:
            return LOGO_INK
    return None


def logo_background(x, y):
    base = mix(LOGO_TOP, LOGO_BOTTOM, y / (LOGO_H - 1))
    # A thin accent rule under the name, fading out to the right.
    if y == 45 and 70 <= x < 420:
        return mix(base, LOGO_ACCENT, 0.55 * (1.0 - (x - 70) / 350.0))
    return base


def samples(shape, x, y):
    """Four by four samples of a shape over one pixel: the colours, None for the
    background; they smooth the edges of marks and letters."""
    return [shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) for sy in range(4) for sx in range(4)]


def average(colours):
    return tuple(int(round(sum(c[i] for c in colours) / len(colours))) for i in range(3))


def logo(x, y):
    base = logo_background(x, y)
    if x >= 170:
        return base
    return average([c or base for c in samples(logo_shape, x, y)])


def png(width, height, pixel, alpha):
    """pixel(x, y) -> (r, g, b) or (r, g, b, a); alpha says which."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    colour_type = 6 if alpha else 2
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def overlay(x, y):
    # White, strongest along the top edge and gone by the middle of the strip.
    if y == 0:
        return (255, 255, 255, 64)
    if y < 25:
        return (255, 255, 255, int(round(26 * (1.0 - y / 25.0))))
    return (0, 0, 0, 0)


def texture(x, y):
    # Fine grain from an integer hash (the same on every run), and faint diagonal lines.
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    grain = ((h >> 16) & 0xFF) / 255.0 - 0.5
    base = (0x2A, 0x2E, 0x3A)
    line = 4 if (x + y) % 8 == 0 else 0
    return tuple(max(0, min(255, int(round(c + 10 * grain)) + line)) for c in base)


def template_icons(x, y):
    """225: the template list's valid-on icons, 16 x 16 each on white (the mask colour):
    an instrument (a key), a stack (three bars), a channel (a plug) and a blank."""
    icon, lx = x // 16, x % 16
    white = (255, 255, 255)
    if icon == 0 and 3 <= lx <= 12 and 2 <= y <= 13:
        if lx in (3, 12) or y in (2, 13):
            return (40, 40, 40)
        return (0, 0, 0) if 6 <= lx <= 9 and y <= 8 else (240, 240, 232)
    if icon == 1 and 2 <= lx <= 13 and y in (3, 4, 7, 8, 11, 12):
        return ((200, 120, 40), (60, 140, 200), (90, 170, 70))[(y - 3) // 4]
    if icon == 2 and ((6 <= lx <= 9 and 2 <= y <= 13) or (3 <= lx <= 12 and 5 <= y <= 8)):
        return (60, 90, 160)
    return white


def loaded_icons(x, y):
    """226: the loaded-instruments list's icons on green (the mask colour): a blank, an
    instrument (a small keyboard), a stack (three keyboards' edges) and effects (a knob
    with its pointer)."""
    icon, lx = x // 20, x % 20
    green = (0, 255, 0)
    if icon == 1 and 3 <= lx <= 16 and 3 <= y <= 12:
        if lx in (3, 16) or y in (3, 12):
            return (30, 30, 30)
        if (lx - 3) % 3 == 0:
            return (60, 60, 60)
        return (20, 20, 20) if y <= 8 and (lx - 3) % 3 == 2 and lx < 15 else (250, 250, 244)
    if icon == 2 and 2 <= lx <= 17 and 2 <= y <= 13:
        band = (y - 2) // 4
        row = (y - 2) % 4
        if row == 3:
            return green
        colour = ((230, 170, 60), (90, 170, 230), (130, 210, 110))[band]
        return (30, 30, 30) if row == 0 or lx in (2, 17) else colour
    if icon == 3:
        d = ((lx - 9.5) ** 2 + (y - 7.5) ** 2) ** 0.5
        if d <= 6.5:
            # The pointer from the centre up and to the right.
            t = (lx - 9.5) + (7.5 - y)
            if abs((lx - 9.5) - (7.5 - y)) <= 0.8 and t >= 0:
                return (255, 255, 255)
            return (200, 60, 50) if d <= 5.5 else (60, 20, 20)
    return green


def impulse_icons(x, y):
    """152: the convolution panel's list mark, 21 x 14 on white (the mask colour): an
    impulse response, a tall spike on a base line followed by a decaying ringing."""
    white = (255, 255, 255)
    base = 10
    if 2 <= x <= 19:
        t = x - 3
        if t >= 0:
            level = 9.0 * math.exp(-t / 4.0) * math.cos(t * math.pi / 2.2)
            top, bottom = sorted((base, base - int(round(level))))
            if top <= y <= bottom and top != bottom:
                return (0x10, 0x20, 0x80)
        if y == base:
            return (0x90, 0x98, 0xB0)
    return white
def preset_icons(x, y):
    """227: the preset organiser's tree icons on green (the mask colour): a bank as a
    closed folder, the selected bank as an open one, a preset as a page with a note on
    it, and the selected preset as the same page lit."""
    icon, lx = x // 21, x % 21
    green = (0, 255, 0)
    outline = (40, 32, 16)
    if icon in (0, 1):
        # The folder's tab, then its body; the open folder's front flap leans right.
        if 3 <= lx <= 8 and 2 <= y <= 3:
            return outline if y == 2 or lx in (3, 8) else (236, 190, 80)
        if 2 <= lx <= 18 and 4 <= y <= 13:
            if icon == 1 and y >= 7:
                flap = lx - (13 - y) // 2
                if 4 <= flap <= 19 and lx <= 18:
                    edge = y in (7, 13) or flap in (4, 19) or lx == 18
                    return outline if edge else (252, 222, 120)
            edge = lx in (2, 18) or y in (4, 13)
            return outline if edge else (224, 172, 56)
        return green
    if icon in (2, 3):
        paper = (255, 255, 236) if icon == 3 else (232, 232, 224)
        ink = (200, 40, 40) if icon == 3 else (40, 40, 72)
        if 5 <= lx <= 15 and 1 <= y <= 14:
            # A page with its top right corner folded.
            if lx - 5 + (14 - y) > 21:
                return green
            if lx in (5, 15) or y in (1, 14) or lx - 5 + (14 - y) == 21:
                return outline
            # A quaver: its head, stem and flag.
            if ((lx - 8.5) ** 2 + (y - 10.5) ** 2) <= 2.3:
                return ink
            if lx == 10 and 4 <= y <= 10 or y in (4, 5) and 10 <= lx <= 12 + (y - 4):
                return ink
            return paper
        return green
    return green


def tool_button(glyph, down):
    """A 24 x 24 tool button: a bevelled face (sunken when pressed) with a glyph drawn
    by glyph(x, y) -> colour or None, one pixel lower and to the right when pressed."""
    face_top, face_bottom = ((0x9A, 0x9A, 0xAA), (0xC4, 0xC4, 0xD0)) if down else ((0xEC, 0xEC, 0xF0),
                                                                                (0xB0, 0xB0, 0xBE))
    light, dark = ((0x50, 0x50, 0x60), (0xF4, 0xF4, 0xF8)) if down else ((0xFF, 0xFF, 0xFF), (0x40, 0x40, 0x50))
    shift = 1 if down else 0

    def pixel(x, y):
        if x == 0 or y == 0:
            return light
        if x == 23 or y == 23:
            return dark
        ink = glyph(x - shift, y - shift)
        return ink if ink is not None else mix(face_top, face_bottom, y / 23.0)
    return pixel


TOOL_INK = (0x20, 0x20, 0x30)
TOOL_RED = (0xC8, 0x28, 0x28)
TOOL_BLUE = (0x28, 0x58, 0xB8)


def remap_glyph(x, y):
    # Two keys with an arrow from the left one to the right one.
    if y in (5, 18) and 4 <= x <= 9 or x in (4, 9) and 5 <= y <= 18:
        return TOOL_INK
    if y in (5, 18) and 14 <= x <= 19 or x in (14, 19) and 5 <= y <= 18:
        return TOOL_INK
    if 8 <= x <= 15 and y == 11 or x - 15 in (0, 1, 2) and abs(y - 11) <= 3 - (x - 15):
        return TOOL_BLUE
    return None


def revert_glyph(x, y):
    # A key with a curved arrow turning back to it.
    if y in (7, 19) and 6 <= x <= 12 or x in (6, 12) and 7 <= y <= 19:
        return TOOL_INK
    d = ((x - 13.0) ** 2 + (y - 9.0) ** 2) ** 0.5
    if 5.0 <= d <= 6.5 and (x >= 13 or y <= 9):
        return TOOL_BLUE
    if 14 <= x <= 18 and 14 <= y <= 16 and (y - 14) <= (18 - x):
        return TOOL_BLUE
    return None


def silence_glyph(x, y):
    # A key crossed out in red.
    if abs(x - y) <= 1 and 4 <= x <= 19 or abs((23 - x) - y) <= 1 and 4 <= x <= 19:
        return TOOL_RED
    if y in (4, 19) and 7 <= x <= 16 or x in (7, 16) and 4 <= y <= 19:
        return TOOL_INK
    return None


# --------------------------------------------------------------------------------------
# The about window: its background and the mark in its corner.

ABOUT_W, ABOUT_H = 431, 249
ABOUT_TOP, ABOUT_BOTTOM = (0xF4, 0xF6, 0xFA), (0xD0, 0xD8, 0xE6)
ABOUT_KEY = (255, 0, 0)  # the window's see-through colour
ABOUT_RADIUS = 14.0
ABOUT_FRAME = (0x6A, 0x78, 0x92)
ABOUT_RULE_Y = 41


def about_corner_distance(x, y):
    """How far a pixel centre lies outside the rounded rectangle (negative inside)."""
    px, py = x + 0.5, y + 0.5
    cx = min(max(px, ABOUT_RADIUS), ABOUT_W - ABOUT_RADIUS)
    cy = min(max(py, ABOUT_RADIUS), ABOUT_H - ABOUT_RADIUS)
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5 - ABOUT_RADIUS


def about(x, y):
    d = about_corner_distance(x, y)
    if d > 0.0:
        return ABOUT_KEY
    base = mix(ABOUT_TOP, ABOUT_BOTTOM, y / (ABOUT_H - 1))
    if d > -1.5:
        return ABOUT_FRAME
    # An accent rule under the title line, fading out towards both ends.
    if y == ABOUT_RULE_Y and 60 <= x < ABOUT_W - 60:
        t = abs((x - ABOUT_W / 2.0) / (ABOUT_W / 2.0 - 60))
        return mix(base, LOGO_ACCENT, 0.8 * (1.0 - t))
    return base


MARK_W, MARK_H = 48, 36
MARK_CENTRE, MARK_RADIUS = (28.0, 18.0), 12.0
MARK_BARS = [(23.0, 4.0), (28.0, 7.0), (33.0, 5.0)]
MARK_INK = (0x26, 0x2B, 0x3A)


def mark_shape(px, py):
    return ring_mark(px, py, MARK_CENTRE, MARK_RADIUS, 1.25, MARK_BARS, 1.5, MARK_INK)


def about_mark(x, y):
    # The shape's coverage of the pixel becomes its alpha.
    hits = [c for c in samples(mark_shape, x, y) if c is not None]
    if not hits:
        return (0, 0, 0, 0)
    return average(hits) + (int(round(255 * len(hits) / 16)),)


PICTURES = [
    ("HeaderOverlay_PBVexa.png", 850, 51, overlay, True),
    ("BackgroundTexture.png", 64, 64, texture, False),
]

# Pictures whose resource name is their own name, without the RES\PNGS\ folder.
NAMED_PICTURES = [
    ("IDB_AboutOverlay_KORVEL.PNG", MARK_W, MARK_H, about_mark, True),
]


BITMAPS = [
    ("IDB_StatusBarProgress", 194, 32, progress),
    ("IDB_StatusBarBlankPanel", 194, 32, blank),
    ("IDB_StatusBarMeter", 119, 32, meter),
    ("IDB_StatusBarLevels", 119, 32, levels),
    ("IDB_StatusBarMidiPortLinkage", 189, 32, linkage),
    ("IDB_StatusPorts", 96, 48, ports),
    ("IDB_StatusBarSinglePort", 63, 32, single),
    ("IDB_ProductLogo", LOGO_W, LOGO_H, logo),
    ("219", 24, 24, tool_button(silence_glyph, False)),
    ("220", 24, 24, tool_button(remap_glyph, False)),
    ("221", 24, 24, tool_button(revert_glyph, False)),
    ("222", 24, 24, tool_button(revert_glyph, True)),
    ("223", 24, 24, tool_button(remap_glyph, True)),
    ("224", 24, 24, tool_button(silence_glyph, True)),
    ("225", 64, 16, template_icons),
    ("226", 80, 16, loaded_icons),
    ("152", 21, 14, impulse_icons),
    ("IDB_About", ABOUT_W, ABOUT_H, about),
    ("227", 84, 16, preset_icons),
]


def write_if_changed(path, data):
    """Writes data unless the file already holds it; True when it wrote."""
    old = open(path, "rb").read() if os.path.exists(path) else None
    if old != data:
        with open(path, "wb") as f:
            f.write(data)
        return True
    return False


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["// Made by make_editor_art.py: the editor's bitmaps, pictures and dialog templates.",
             '#include "EditorDialogs.rc"', ""]
    changed = False
    for name, w, h, draw in BITMAPS:
        path = os.path.join(out, name + ".bmp")
        changed |= write_if_changed(path, bmp(w, h, draw))
        lines.append('%s BITMAP "%s"' % (name, path.replace("\\", "/")))
    for name, w, h, draw, alpha in PICTURES:
        path = os.path.join(out, name)
        changed |= write_if_changed(path, png(w, h, draw, alpha))
        # Unquoted: windres joins a quoted name to the file name string after it.
        line = 'RES\\PNGS\\%s PNG "%s"' % (name.upper(), path.replace("\\", "/"))
        if name.startswith("HeaderOverlay"):
            line = "#ifndef VXI_OWN_HEADER_OVERLAY\n%s\n#endif" % line
        lines.append(line)
    for name, w, h, draw, alpha in NAMED_PICTURES:
        path = os.path.join(out, name)
        changed |= write_if_changed(path, png(w, h, draw, alpha))
        lines.append('%s PNG "%s"' % (name.upper(), path.replace("\\", "/")))
    text = "\n".join(lines) + "\n"
    rc = os.path.join(out, "editor_art.rc")
    # The script is the resources' only dependency the build knows: it is written again
    # whenever a picture it names changed, so the binaries take the new pictures in.
    if changed or not os.path.exists(rc) or open(rc).read() != text:
        with open(rc, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()

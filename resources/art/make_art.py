#!/usr/bin/env python3
"""Draws the toolkit's pictures and writes them as PNG files with a resource script.

    make_art.py <output folder>
    make_art.py --check <folder>   draws again and compares with the files there

Every picture is drawn by code in this file: shapes are anti-aliased by sampling each
pixel on a 4 x 4 grid, colours come from one palette, and the sizes are the ones the
controls' geometry depends on. The output is the same byte for byte on every run and
every machine (plain float arithmetic, no randomness, fixed zlib level, no time
stamps), so the build can make it instead of keeping binary files in the tree.

Outputs, in the output folder:
  <Name>.png         one file per picture, named as the controls name it
  <Name>.cur         one file per mouse cursor (32 x 32, 32-bit with a mask)
  toolkit_art.rc     resource script: type "PNG", name "RES\\PNGS\\<NAME IN CAPITALS>";
                     cursors by number
  manifest.txt       name, width and height of every picture

To add pictures, write a function that registers them with add(); see the sections
below (buttons, scroll bar, LED, meters, tabs, toolbar icons) for the pattern.
"""

import os
import struct
import sys
import zlib

# --------------------------------------------------------------------------------------
# Palette: one scheme for every picture. Colours are (r, g, b) in 0..255.

PANEL = (0x78, 0x78, 0x92)        # the strips' background
PANEL_DARK = (0x4A, 0x4A, 0x5E)
PANEL_LIGHT = (0xA4, 0xA4, 0xBA)
FACE_TOP = (0xE8, 0xE8, 0xEE)     # button faces
FACE_BOTTOM = (0xB4, 0xB4, 0xC2)
FACE_DOWN_TOP = (0x9A, 0x9A, 0xAA)
FACE_DOWN_BOTTOM = (0xC4, 0xC4, 0xD0)
EDGE = (0x3C, 0x3C, 0x4C)         # outlines
HILITE = (0xFF, 0xFF, 0xFF)
INK = (0x28, 0x28, 0x28)          # marks and arrows, the scheme's control text
GREEN = (0x46, 0xD2, 0x5A)
YELLOW = (0xF2, 0xC8, 0x32)
RED = (0xE8, 0x46, 0x3C)
FIELD_210 = (0xD2, 0xD2, 0xA8)    # yellowish value fields of two brightnesses
FIELD_230 = (0xE6, 0xE6, 0xC0)
FIELD_GREY = (0xD8, 0xD8, 0xDE)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def dim(c, f=0.45):
    """A lamp colour when off: towards the panel's dark tone."""
    return mix(PANEL_DARK, c, f)


# --------------------------------------------------------------------------------------
# Canvas and anti-aliased shapes.

SUB = 4  # samples per pixel along each axis


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # straight alpha, 0..1

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0.0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        sa = alpha
        da = p[3]
        oa = sa + da * (1.0 - sa)
        for i in range(3):
            p[i] = (rgb[i] / 255.0 * sa + p[i] * da * (1.0 - sa)) / oa if oa > 0 else 0.0
        p[3] = oa

    def shape(self, inside, shader, box=None, alpha=1.0):
        """Fills the points where inside(x, y) holds; shader(x, y) gives the colour at
        a pixel's centre. box limits the pixels looked at: (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(x1) + 1), min(self.h, int(y1) + 1)
        step = 1.0 / SUB
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(SUB):
                    for sx in range(SUB):
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                            hits += 1
                if hits:
                    self.blend(x, y, shader(x + 0.5, y + 0.5), alpha * hits / (SUB * SUB))

    def fill_rect(self, x0, y0, x1, y1, shader, alpha=1.0):
        """Fills whole pixels x0..x1-1, y0..y1-1 (no edge to smooth)."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.blend(x, y, shader(x + 0.5, y + 0.5), alpha)

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)  # no filter
            for x in range(self.w):
                p = self.px[y * self.w + x]
                raw.extend(int(max(0.0, min(1.0, v)) * 255.0 + 0.5) for v in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        return (b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def solid(rgb):
    return lambda x, y: rgb


def vgrad(top, bottom, y0, y1):
    span = float(y1 - y0) or 1.0
    return lambda x, y: mix(top, bottom, min(1.0, max(0.0, (y - y0) / span)))


def hgrad(left, right, x0, x1):
    span = float(x1 - x0) or 1.0
    return lambda x, y: mix(left, right, min(1.0, max(0.0, (x - x0) / span)))


def rrect(x0, y0, x1, y1, r):
    """Inside test of a rectangle with corners rounded by r."""
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        dx, dy = x - cx, y - cy
        return dx * dx + dy * dy <= r * r
    return inside


def ellipse(cx, cy, rx, ry):
    def inside(x, y):
        dx, dy = (x - cx) / rx, (y - cy) / ry
        return dx * dx + dy * dy <= 1.0
    return inside


def polygon(points):
    def inside(x, y):
        n, hit = len(points), False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def frame(c, x0, y0, x1, y1, r, top, bottom, edge=EDGE):
    """A rounded face with a one-pixel outline, lit from above."""
    c.shape(rrect(x0, y0, x1, y1, r), solid(edge))
    c.shape(rrect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, max(0.0, r - 1)), vgrad(top, bottom, y0, y1))


# --------------------------------------------------------------------------------------
# The registry.

ART = []  # (file name, width, height, draw function)


def add(name, w, h, draw):
    ART.append((name, w, h, draw))


# --------------------------------------------------------------------------------------
# Three-slice buttons: a picture is cut into a left cap (..UB/..DB), a middle that the
# control stretches (..UM/..DM) and a right cap (..UE/..DE); U is up, D pressed.

def face_colours(kind, down):
    """Top and bottom colours of a button face of a given kind."""
    lamps = {"Green": GREEN, "Yellow": YELLOW, "Red": RED}
    if kind in lamps:
        c = lamps[kind]
        top, bottom = mix(HILITE, c, 0.55), c
    elif kind.endswith("Dim"):
        c = dim(lamps[kind[:-3]], 0.55)
        top, bottom = mix(FACE_TOP, c, 0.6), c
    elif kind == "F210":
        top, bottom = mix(HILITE, FIELD_210, 0.6), FIELD_210
    elif kind == "F230":
        top, bottom = mix(HILITE, FIELD_230, 0.6), FIELD_230
    elif kind == "Field":
        top, bottom = FIELD_GREY, mix(HILITE, FIELD_GREY, 0.5)
    else:
        top, bottom = FACE_TOP, FACE_BOTTOM
    if down:
        if kind.endswith("Dim"):
            # A dim lamp is dark already: pressed, its shading only turns over, so that
            # the black caption still reads on it (darkened, the red one falls to 4:1).
            top, bottom = bottom, top
        else:
            top, bottom = mix(bottom, EDGE, 0.25), mix(top, EDGE, 0.1)
    return top, bottom


def whole_button(w, h, kind, down, flat=False, arrow_cap=0, radius=3.0):
    """Draws the whole button of width w; the slices are cut from it."""
    c = Canvas(w, h)
    top, bottom = face_colours(kind, down)
    if flat:
        # A recessed value field: dark line above, light below.
        c.shape(rrect(0, 0, w, h, 2.0), solid(mix(EDGE, PANEL, 0.3)))
        c.shape(rrect(0, 1, w, h, 2.0), solid(PANEL_LIGHT))
        c.shape(rrect(1, 1, w - 1, h - 1, 1.5), vgrad(top, bottom, 1, h - 1))
    else:
        frame(c, 0, 0, w, h, radius, top, bottom)
        if not down:
            c.shape(lambda x, y: 2 <= x <= w - 2 and 1 <= y <= 2, solid(HILITE), alpha=0.55)
    if arrow_cap:
        # The menu arrow in the right cap, with a separator line before it.
        sx = w - arrow_cap
        c.shape(lambda x, y: sx <= x <= sx + 1 and 3 <= y <= h - 3, solid(EDGE), alpha=0.45)
        cx, cy = sx + arrow_cap / 2.0 + 0.5, h / 2.0
        d = 1.0 if down else 0.0
        c.shape(polygon([(cx - 3.5 + d, cy - 1.5 + d), (cx + 3.5 + d, cy - 1.5 + d), (cx + d, cy + 2.5 + d)]),
                solid(INK), box=(sx, 0, w, h))
    return c


def cut(src, x0, x1):
    """Columns x0..x1-1 of a canvas as a new canvas."""
    out = Canvas(x1 - x0, src.h)
    for y in range(src.h):
        for x in range(x0, x1):
            out.px[y * out.w + (x - x0)] = list(src.px[y * src.w + x])
    return out


def add_three_slice(base, h, left, middle, right, paint):
    """Registers base + UB/UM/UE/DB/DM/DE; paint(width, down) draws the whole button,
    which is then cut into the caps and the middle."""
    w = left + middle + right
    for state, down in (("U", False), ("D", True)):
        def piece(part, x0, x1, down=down):
            return lambda: cut(paint(w, down), x0, x1)
        add(base + state + "B.png", left, h, piece("B", 0, left))
        add(base + state + "M.png", middle, h, piece("M", left, left + middle))
        add(base + state + "E.png", right, h, piece("E", left + middle, w))


def radio_button(w, h, lamp, down):
    # The panels make these 10 pixels wide (toggles beside a label, the delay's taps): the
    # lamp lies whole in the 8-pixel left cap and the 2-pixel right cap closes the frame,
    # so at that width nothing of the lamp is cut; wider buttons stretch a plain face.
    c = whole_button(w, h, "Off", down, radius=2.0)
    cx, cy, r = 4.5, h / 2.0, 2.5
    c.shape(ellipse(cx, cy, r + 1, r + 1), solid(EDGE))
    c.shape(ellipse(cx, cy, r, r), vgrad(mix(lamp, HILITE, 0.5), lamp, cy - r, cy + r))
    return c


def mini_close(down):
    c = Canvas(13, 13)
    top, bottom = face_colours("Off", down)
    frame(c, 0, 0, 13, 13, 2.5, top, bottom)
    d = 0.5 if down else 0.0

    def cross(x, y):
        u, v = x - 6.5 - d, y - 6.5 - d
        return abs(u) <= 3.2 and abs(v) <= 3.2 and (abs(u - v) <= 1.0 or abs(u + v) <= 1.0)
    c.shape(cross, solid(INK))
    return c


def buttons():
    for kind in ("Off", "Green", "Yellow", "Red", "GreenDim", "YellowDim", "RedDim"):
        add_three_slice("ButtonM" + kind, 18, 5, 8, 5, lambda w, down, k=kind: whole_button(w, 18, k, down))
    for name, lamp in (("Off", dim(GREEN, 0.3)), ("Green", GREEN), ("Yellow", YELLOW)):
        add_three_slice("ButtonRadio" + name, 18, 8, 8, 2,
                        lambda w, down, l=lamp: radio_button(w, 18, l, down))
    for name, kind in (("StaticTextM", "Field"), ("StaticTextYel210M", "F210"), ("StaticTextYel230M", "F230")):
        add_three_slice(name, 16, 3, 8, 3, lambda w, down, k=kind: whole_button(w, 16, k, down, flat=True))
    popups = (
        ("PopupButtonM", 18, 4, 12, "Field", True),
        ("PopupButtonL", 22, 5, 14, "Field", True),
        ("PopupButtonYel210M", 18, 4, 12, "F210", True),
        ("PopupButtonYel230M", 18, 4, 12, "F230", True),
        ("PopupButtonRaisedM", 18, 4, 14, "Off", False),
        ("PopupButtonRaisedL", 22, 5, 14, "Off", False),
        ("PopupButtonRaisedMGreen", 18, 4, 14, "Green", False),
        ("PopupButtonRaisedMGreenDim", 18, 4, 14, "GreenDim", False),
        ("PopupButtonPlainM", 18, 4, 14, "Plain", True),
    )
    for name, h, left, right, kind, flat in popups:
        add_three_slice(name, h, left, 8, right,
                        lambda w, down, h=h, r=right, k=kind, f=flat: whole_button(w, h, k, down, f, arrow_cap=r))
    # The small close box is a single picture: only the left-cap slices exist.
    add("ButtonMiniCloseUB.png", 13, 13, lambda: mini_close(False))
    add("ButtonMiniCloseDB.png", 13, 13, lambda: mini_close(True))


# --------------------------------------------------------------------------------------
# Scroll bar pieces, 19 pixels across. The thumb is cut by the control into bands along
# the bar: cap rows 0-5, body 6-9, grip 10-18, body 19-23, end 24-28.

def transpose(c):
    out = Canvas(c.h, c.w)
    for y in range(c.h):
        for x in range(c.w):
            out.px[x * out.w + y] = list(c.px[y * c.w + x])
    return out


def scroll_track():
    c = Canvas(19, 32)
    c.shape(lambda x, y: True, hgrad(PANEL_DARK, mix(PANEL_DARK, PANEL, 0.6), 0, 19))
    c.shape(lambda x, y: x < 1, solid(EDGE), alpha=0.8)
    c.shape(lambda x, y: x > 18, solid(PANEL_LIGHT), alpha=0.6)
    return c


def scroll_thumb():
    c = Canvas(19, 29)
    c.shape(rrect(3, 1, 16, 28, 4.0), solid(EDGE))
    c.shape(rrect(4, 2, 15, 27, 3.0), hgrad(FACE_TOP, FACE_BOTTOM, 4, 15))
    for gy in (11.5, 14.5, 17.5):  # the grip, inside rows 10-18
        c.shape(lambda x, y, gy=gy: 6 <= x <= 13 and gy - 0.5 <= y <= gy + 0.5, solid(EDGE), alpha=0.6)
    return c


def scroll_arrow(up):
    c = Canvas(19, 17)
    frame(c, 2, 1, 17, 16, 3.0, FACE_TOP, FACE_BOTTOM)
    if up:
        pts = [(9.5, 5.0), (14.0, 11.0), (5.0, 11.0)]
    else:
        pts = [(5.0, 6.0), (14.0, 6.0), (9.5, 12.0)]
    c.shape(polygon(pts), solid(INK))
    return c


def scroll_bar():
    add("ScrollVTrack.png", 19, 32, scroll_track)
    add("ScrollVThumb.png", 19, 29, scroll_thumb)
    add("ScrollVArrow1.png", 19, 17, lambda: scroll_arrow(True))
    add("ScrollVArrow2.png", 19, 17, lambda: scroll_arrow(False))

    def h_arrow(first):
        # The horizontal arrows point left and right: the vertical ones turned.
        return transpose(scroll_arrow(first))
    add("ScrollHTrack.png", 32, 19, lambda: transpose(scroll_track()))
    add("ScrollHThumb.png", 29, 19, lambda: transpose(scroll_thumb()))
    add("ScrollHArrow1.png", 17, 19, lambda: h_arrow(True))
    add("ScrollHArrow2.png", 17, 19, lambda: h_arrow(False))


# --------------------------------------------------------------------------------------
# LED and meters.

def led(on):
    c = Canvas(13, 13)
    c.shape(ellipse(6.5, 6.5, 6.2, 6.2), solid(EDGE))
    lamp = YELLOW if on else dim(YELLOW, 0.4)
    c.shape(ellipse(6.5, 6.5, 5.0, 5.0), vgrad(mix(lamp, HILITE, 0.55 if on else 0.2), lamp, 1.5, 11.5))
    c.shape(ellipse(5.2, 4.6, 2.2, 1.5), solid(HILITE), alpha=0.7 if on else 0.25)
    return c


def meter_colour(t):
    """Scale colour at t (0 bottom/left, 1 top/right): green, yellow, then red."""
    if t < 0.7:
        return GREEN
    if t < 0.9:
        return YELLOW
    return RED


def meter(w, h, vertical, lit, x0, y0, xl, yl, hold):
    c = Canvas(w, h)
    c.shape(lambda x, y: True, solid(EDGE))

    def scale(x, y):
        t = (y0 + yl - y) / yl if vertical else (x - x0) / xl
        col = meter_colour(max(0.0, min(1.0, t)))
        return col if lit else dim(col, 0.3)

    # Segments with one-pixel gaps every 3 pixels along the scale.
    if vertical:
        c.shape(lambda x, y: x0 <= x < x0 + xl and y0 <= y < y0 + yl and int(y - y0) % 3 != 2, scale)
    else:
        c.shape(lambda x, y: x0 <= x < x0 + xl and y0 <= y < y0 + yl and int(x - x0) % 3 != 2, scale)
    if hold:
        lamp = RED if lit else dim(RED, 0.3)
        c.shape(rrect(x0, 1, x0 + xl, y0 - 2, 1.0), solid(lamp))
    return c


def meters():
    add("LedYellowOff.png", 13, 13, lambda: led(False))
    add("LedYellowOn.png", 13, 13, lambda: led(True))
    rows = (
        ("MeterVM", 7, 140, True, 1, 8, 5, 131, True),
        ("MeterVM110", 7, 112, True, 1, 8, 5, 103, True),
        ("MeterRed", 7, 92, True, 1, 1, 5, 90, False),
        ("Meter_H_049_", 49, 12, False, 1, 1, 47, 10, False),
    )
    for base, w, h, vertical, x0, y0, xl, yl, hold in rows:
        for suffix, lit in (("On", True), ("Off", False)):
            add(base + suffix + ".png", w, h,
                lambda w=w, h=h, v=vertical, lit=lit, a=(x0, y0, xl, yl), hold=hold: meter(w, h, v, lit, *a, hold))


# --------------------------------------------------------------------------------------
# Tab strips: four bands of the tab height, top to bottom: at rest, under the mouse,
# selected, and the filler right of the last tab. A tab is 113 pixels wide.

def tab_strip(th, look):
    c = Canvas(113, th * 4)
    base = {"Normal": PANEL, "Active": mix(PANEL, (0x8A, 0x8A, 0xA4), 1.0), "Gray": (0x80, 0x80, 0x84)}[look]
    for band in range(4):
        y0 = band * th
        # The strip's ground and its top edge.
        c.shape(lambda x, y, y0=y0: y0 <= y < y0 + th, vgrad(mix(base, EDGE, 0.35), mix(base, EDGE, 0.55), y0, y0 + th))
        if band == 3:
            c.shape(lambda x, y, y0=y0: y0 + th - 1 <= y < y0 + th, solid(EDGE))
            continue
        top, bottom = {0: (mix(base, HILITE, 0.15), base),
                       1: (mix(base, HILITE, 0.35), mix(base, HILITE, 0.1)),
                       2: (mix(base, HILITE, 0.5), mix(base, HILITE, 0.3))}[band]
        tab = rrect(1, y0 + 2, 112, y0 + th + 4, 4.0)
        c.shape(tab, solid(EDGE), box=(0, y0, 113, y0 + th))
        inner = rrect(2, y0 + 3, 111, y0 + th + 4, 3.0)
        c.shape(inner, vgrad(top, bottom, y0 + 3, y0 + th), box=(0, y0, 113, y0 + th))
        if band != 2:
            # Tabs not selected sit behind the page: a line along their foot.
            c.shape(lambda x, y, y0=y0: y0 + th - 1 <= y < y0 + th, solid(EDGE))
    return c


def tabs():
    add("HorzTabButtonsNormal.png", 113, 100, lambda: tab_strip(25, "Normal"))
    add("HorzTabButtonsActive.png", 113, 100, lambda: tab_strip(25, "Active"))
    add("HorzTabButtonsGray.png", 113, 84, lambda: tab_strip(21, "Gray"))


# --------------------------------------------------------------------------------------
# Knobs: a face centred on the dial's centre, smaller than the arc radius so the value
# arc drawn under it stays visible as a ring; the pointer is drawn by the control.

KNOBS = (  # file, width, height, centre x, centre y, arc radius
    ("knob_31.png", 31, 33, 15.0, 14.0, 14),
    ("knob_35.png", 35, 35, 17.0, 17.0, 16),
    ("knob_37.png", 37, 39, 18.0, 17.0, 17),
    ("knob_41.png", 41, 41, 20.0, 20.0, 19),
    ("knob_42.png", 42, 44, 20.5, 20.5, 19),
)


def knob(w, h, cx, cy, arc):
    c = Canvas(w, h)
    # The dial's centre is a pixel corner in the control's arithmetic; the face is drawn
    # round the same point.
    r = arc - 3.5
    c.shape(ellipse(cx + 0.5, cy + 1.5, r + 0.5, r + 0.5), solid(EDGE), alpha=0.45)  # shadow
    c.shape(ellipse(cx, cy, r, r), solid(EDGE))
    c.shape(ellipse(cx, cy, r - 1, r - 1), vgrad(FACE_TOP, FACE_BOTTOM, cy - r, cy + r))
    c.shape(ellipse(cx, cy - r * 0.35, r * 0.6, r * 0.4), solid(HILITE), alpha=0.35)
    return c


def knobs():
    for name, w, h, cx, cy, arc in KNOBS:
        add(name, w, h, lambda w=w, h=h, cx=cx, cy=cy, arc=arc: knob(w, h, cx, cy, arc))


# --------------------------------------------------------------------------------------
# Faders and sliders: a groove from three pieces (begin, stretched middle, end) and a
# cap or grabber that moves along it.

def groove(w, h, vertical, begin, end, fill=None):
    """One piece of a groove w x h; begin/end round off that side."""
    c = Canvas(w, h)
    across = w if vertical else h
    r = min(across / 2.0, 2.0)
    x0, y0, x1, y1 = 0.0, 0.0, float(w), float(h)
    if vertical:
        y0, y1 = (0.5 if begin else -4.0), (h - 0.5 if end else h + 4.0)
    else:
        x0, x1 = (0.5 if begin else -4.0), (w - 0.5 if end else w + 4.0)
    c.shape(rrect(x0, y0, x1, y1, r), solid(EDGE))
    inner = rrect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, max(0.0, r - 1))
    if fill:
        c.shape(inner, solid(fill))
    elif vertical:
        c.shape(inner, hgrad(PANEL_DARK, mix(PANEL_DARK, PANEL, 0.5), 0, w))
    else:
        c.shape(inner, vgrad(PANEL_DARK, mix(PANEL_DARK, PANEL, 0.5), 0, h))
    return c


def fader_cap(w, h, vertical, side=None):
    c = Canvas(w, h)
    frame(c, 0, 0, w, h, 2.0, FACE_TOP, FACE_BOTTOM)
    if vertical:
        mid = h / 2.0
        c.shape(lambda x, y: 2 <= x <= w - 2 and mid - 0.5 <= y <= mid + 0.5, solid(INK))
        for dy in (-5, 5):
            c.shape(lambda x, y, dy=dy: 3 <= x <= w - 3 and mid + dy - 0.5 <= y <= mid + dy + 0.5,
                    solid(EDGE), alpha=0.35)
        if side == "Left":
            c.shape(polygon([(0.5, mid), (3.0, mid - 2.5), (3.0, mid + 2.5)]), solid(INK))
        elif side == "Right":
            c.shape(polygon([(w - 0.5, mid), (w - 3.0, mid - 2.5), (w - 3.0, mid + 2.5)]), solid(INK))
    else:
        mid = w / 2.0
        c.shape(lambda x, y: mid - 0.5 <= x <= mid + 0.5 and 2 <= y <= h - 2, solid(INK))
    return c


def faders():
    add("faderVMB.png", 5, 5, lambda: groove(5, 5, True, True, False))
    add("faderVMM.png", 5, 2, lambda: groove(5, 2, True, False, False))
    add("faderVME.png", 5, 6, lambda: groove(5, 6, True, False, True))
    add("faderVMC.png", 13, 31, lambda: fader_cap(13, 31, True))
    add("faderVMCLeft.png", 12, 31, lambda: fader_cap(12, 31, True, "Left"))
    add("faderVMCRight.png", 12, 31, lambda: fader_cap(12, 31, True, "Right"))
    add("faderHMB.png", 3, 5, lambda: groove(3, 5, False, True, False))
    add("faderHMM.png", 2, 5, lambda: groove(2, 5, False, False, False))
    add("faderHME.png", 4, 5, lambda: groove(4, 5, False, False, True))
    add("faderHMC.png", 26, 11, lambda: fader_cap(26, 11, False))


def grabber(w, h):
    c = Canvas(w, h)
    frame(c, 0, 0, w, h, 1.5, FACE_TOP, FACE_BOTTOM)
    return c


def sliders():
    rows = (("Slider", 15, 10, 11), ("SliderNarrow", 10, 7, 8))
    for base, th, gh, fh in rows:
        add(base + "B.png", 5, th, lambda th=th: slider_track(5, th, True, False))
        add(base + "M.png", 4, th, lambda th=th: slider_track(4, th, False, False))
        add(base + "E.png", 5, th, lambda th=th: slider_track(5, th, False, True))
        add(base + "Grabber.png", 5, gh, lambda gh=gh: grabber(5, gh))
        add(base + "FillPos.png", 4, fh, lambda fh=fh: slider_fill(4, fh, GREEN))
        add(base + "FillNeg.png", 4, fh, lambda fh=fh: slider_fill(4, fh, (0x78, 0x60, 0xA8)))


def slider_track(w, h, begin, end):
    """A horizontal track centred in its pieces' height."""
    c = Canvas(w, h)
    g = groove(w, 5, False, begin, end)
    top = (h - 5) // 2
    for y in range(5):
        for x in range(w):
            c.px[(top + y) * w + x] = list(g.px[y * w + x])
    return c


def slider_fill(w, h, colour):
    c = Canvas(w, h)
    c.fill_rect(0, 1, w, h - 1, vgrad(mix(colour, HILITE, 0.35), colour, 1, h - 1))
    c.fill_rect(0, 0, w, 1, solid(mix(colour, EDGE, 0.4)))
    c.fill_rect(0, h - 1, w, h, solid(mix(colour, EDGE, 0.4)))
    return c


# --------------------------------------------------------------------------------------
# The keyboard: per size an octave (seven white keys C to B with the five black keys
# placed at the offsets the control's table gives) and a single white key.

KEYBOARDS = (  # prefix, white width, white height, black width, black height, black offsets C D E F G A B
    ("KB_08_", 8, 59, 6, 37, (5, 6, 0, 4, 5, 6, 0)),
    ("KB_09_", 9, 62, 6, 39, (6, 7, 0, 6, 7, 8, 0)),
    ("KB_10_", 10, 68, 6, 43, (7, 8, 0, 7, 8, 9, 0)),
    ("KB_11_", 11, 75, 7, 47, (7, 8, 0, 7, 8, 10, 0)),
    ("KB_12_", 12, 82, 8, 52, (8, 9, 0, 8, 9, 10, 0)),
    ("KB_13_", 13, 89, 8, 56, (8, 10, 0, 8, 10, 11, 0)),
    ("KB_14_", 14, 96, 9, 60, (9, 11, 0, 9, 10, 12, 0)),
    ("KB_15_", 15, 102, 9, 64, (10, 12, 0, 10, 11, 13, 0)),
    ("KB_16_", 16, 110, 11, 69, (10, 12, 0, 9, 11, 13, 0)),
    ("KB_17_", 17, 117, 11, 74, (11, 13, 0, 10, 12, 14, 0)),
)

IVORY_TOP = (0xF6, 0xF6, 0xF2)
IVORY_BOTTOM = (0xDC, 0xDC, 0xD6)
EBONY_TOP = (0x20, 0x20, 0x26)
EBONY_BOTTOM = (0x3C, 0x3C, 0x46)


def white_key(c, x0, ww, wh):
    c.fill_rect(x0, 0, x0 + ww, wh, vgrad(IVORY_TOP, IVORY_BOTTOM, 0, wh))
    c.fill_rect(x0 + ww - 1, 0, x0 + ww, wh, solid(mix(IVORY_BOTTOM, EDGE, 0.5)))  # the gap to the next key
    c.fill_rect(x0, wh - 3, x0 + ww - 1, wh, solid(mix(IVORY_BOTTOM, EDGE, 0.25)))  # the key's front edge


def octave(ww, wh, bw, bh, offsets):
    # The smallest size's picture has one column more: the last key of a keyboard is
    # drawn from it with the line that closes it.
    c = Canvas(7 * ww + (1 if ww == 8 else 0), wh)
    for i in range(7):
        white_key(c, i * ww, ww, wh)
    c.fill_rect(7 * ww, 0, c.w, wh, solid(mix(IVORY_BOTTOM, EDGE, 0.5)))
    for i, o in enumerate(offsets):
        if not o:
            continue
        x0 = i * ww + o
        c.fill_rect(x0, 0, x0 + bw, bh, vgrad(EBONY_TOP, EBONY_BOTTOM, 0, bh))
        c.fill_rect(x0 + 1, bh - 4, x0 + bw - 1, bh - 1, solid(mix(EBONY_BOTTOM, HILITE, 0.25)))
    return c


def keyboards():
    for prefix, ww, wh, bw, bh, offsets in KEYBOARDS:
        add(prefix + "Octave.png", 7 * ww + (1 if ww == 8 else 0), wh,
            lambda ww=ww, wh=wh, bw=bw, bh=bh, o=offsets: octave(ww, wh, bw, bh, o))

        def single(ww=ww, wh=wh):
            # One column wider than a key: the closing line of the key after it.
            c = Canvas(ww + 1, wh)
            white_key(c, 0, ww, wh)
            c.fill_rect(ww, 0, ww + 1, wh, solid(mix(IVORY_BOTTOM, EDGE, 0.5)))
            return c
        add(prefix + "WhiteKeyW.png", ww + 1, wh, single)


# --------------------------------------------------------------------------------------

def range_bar_piece(w, focused, begin, end):
    """A piece of the key range bar, 20 high: a light strip, bluish when focused."""
    c = Canvas(w, 20)
    top, bottom = ((0xE4, 0xE8, 0xF4), (0xB8, 0xC0, 0xD8)) if focused else (FACE_TOP, FACE_BOTTOM)
    c.fill_rect(0, 0, w, 20, vgrad(top, bottom, 0, 20))
    c.fill_rect(0, 19, w, 20, solid(EDGE))
    if begin:
        c.fill_rect(0, 0, 1, 20, solid(EDGE))
    if end:
        c.fill_rect(w - 1, 0, w, 20, solid(EDGE))
    return c


def range_bars():
    for look, focused in (("On", True), ("Off", False)):
        add("KeyboardRange%sB.png" % look, 5, 20, lambda f=focused: range_bar_piece(5, f, True, False))
        add("KeyboardRange%sM.png" % look, 3, 20, lambda f=focused: range_bar_piece(3, f, False, False))
        add("KeyboardRange%sE.png" % look, 4, 20, lambda f=focused: range_bar_piece(4, f, False, True))


def split_pointer():
    """The dimension split control's marker: a dark arrow pointing down on pure red,
    which the control draws as transparent."""
    def draw():
        c = Canvas(9, 8)
        c.fill_rect(0, 0, 9, 8, solid((0xFF, 0x00, 0x00)))
        c.fill_rect(0, 0, 9, 1, solid((0x20, 0x20, 0x20)))
        for row in range(1, 5):
            c.fill_rect(row, row, 9 - row, row + 1, solid((0x20, 0x20, 0x20)))
        return c
    add("DimensionSplitPointer.png", 9, 8, draw)


# --------------------------------------------------------------------------------------
# The wave ruler's markers, drawn from the ruler's top edge on pure red (transparent):
# the loop start a green flag whose pole is its left column, the loop end a red flag
# whose pole is its right column, the sample start a yellow flag on a black pole at
# its left column. 9 x 12, so that the 21-pixel ruler keeps its tick labels readable.

MARKER_W, MARKER_H = 9, 12
LOOP_GREEN = (0x20, 0xC0, 0x30)
LOOP_RED = (0xC8, 0x24, 0x24)  # not the transparent key
START_YELLOW = (0xF0, 0xD0, 0x20)


def marker_flag(pole_left, pole, flag):
    def draw():
        c = Canvas(MARKER_W, MARKER_H)
        c.fill_rect(0, 0, MARKER_W, MARKER_H, solid((0xFF, 0x00, 0x00)))
        px = 0 if pole_left else MARKER_W - 1
        c.fill_rect(px, 0, px + 1, MARKER_H, solid(pole))
        # A triangular pennant beside the pole, outlined in the pole's colour.
        for row in range(0, 7):
            reach = MARKER_W - 1 - abs(3 - row) * 2
            if pole_left:
                c.fill_rect(1, row, reach, row + 1, solid(flag))
            else:
                c.fill_rect(MARKER_W - reach, row, MARKER_W - 1, row + 1, solid(flag))
        return c
    return draw


def wave_markers():
    add("WaveRulerLoopStart.png", MARKER_W, MARKER_H, marker_flag(True, (0x10, 0x50, 0x10), LOOP_GREEN))
    add("WaveRulerLoopEnd.png", MARKER_W, MARKER_H, marker_flag(False, (0x50, 0x10, 0x10), LOOP_RED))
    add("WaveRulerBeginOffset.png", MARKER_W, MARKER_H, marker_flag(True, (0x00, 0x00, 0x00), START_YELLOW))


# --------------------------------------------------------------------------------------
# The editor toolbar's item icons, 18 x 18 on a clear ground (the toolbar draws each at
# its item's left, the caption after it), and the rack strips' expand and collapse
# marks, 9 x 9, drawn on the strip's small button.

ICON = 18
ICON_BLUE = (0x3A, 0x6E, 0xB4)
ICON_BLUE_LIGHT = (0x8C, 0xB4, 0xE6)
ICON_GREEN = (0x3C, 0x9A, 0x4C)
ICON_RED = (0xC0, 0x3C, 0x32)


def ring(cx, cy, outer, inner):
    return minus(ellipse(cx, cy, outer, outer), ellipse(cx, cy, inner, inner))


def bar(x0, y0, x1, y1, width):
    """A straight stroke from (x0, y0) to (x1, y1) with square ends."""
    dx, dy = x1 - x0, y1 - y0
    length = (dx * dx + dy * dy) ** 0.5
    nx, ny = -dy / length * width / 2.0, dx / length * width / 2.0
    return polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])


def sector(cx, cy, start, end):
    """Points whose angle about (cx, cy), in degrees clockwise from the right on the
    screen, lies between start and end."""
    import math

    def inside(x, y):
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360.0
        return (start <= a <= end) if start <= end else (a >= start or a <= end)
    return inside


def icon_save():
    c = Canvas(ICON, ICON)
    frame(c, 1.5, 1.5, 16.5, 16.5, 2.0, ICON_BLUE_LIGHT, ICON_BLUE)
    c.fill_rect(5, 2, 13, 7, solid(HILITE))
    c.fill_rect(10, 3, 12, 6, solid(ICON_BLUE))
    c.shape(rrect(4.5, 10.5, 13.5, 15.5, 0.8), solid(FIELD_GREY))
    return c


def icon_unload():
    c = Canvas(ICON, ICON)
    c.shape(polygon([(9.0, 2.0), (16.0, 10.0), (2.0, 10.0)]), vgrad(ICON_BLUE_LIGHT, ICON_BLUE, 2, 10))
    c.shape(rrect(2.0, 12.5, 16.0, 16.0, 0.8), vgrad(ICON_BLUE_LIGHT, ICON_BLUE, 12, 16))
    return c


def icon_reset():
    c = Canvas(ICON, ICON)
    c.shape(lambda x, y: ring(9.0, 9.5, 7.0, 4.4)(x, y) and not sector(9.0, 9.5, 275.0, 330.0)(x, y),
            solid(ICON_GREEN))
    c.shape(polygon([(8.0, 0.6), (13.5, 2.8), (8.8, 6.6)]), solid(ICON_GREEN))
    return c


def icon_home():
    c = Canvas(ICON, ICON)
    c.shape(polygon([(9.0, 1.5), (17.0, 9.0), (1.0, 9.0)]), solid(ICON_RED))
    c.shape(rrect(3.5, 8.5, 14.5, 16.5, 0.5), vgrad(FACE_TOP, FACE_BOTTOM, 8, 16))
    c.fill_rect(7, 11, 11, 17, solid(ICON_BLUE))
    return c


def icon_edit():
    c = Canvas(ICON, ICON)
    c.shape(bar(4.5, 13.5, 14.0, 4.0, 4.2), solid(YELLOW))
    c.shape(bar(12.6, 5.4, 14.8, 3.2, 4.2), solid(ICON_RED))
    c.shape(polygon([(1.5, 16.5), (3.0, 12.0), (6.0, 15.0)]), solid(INK))
    return c


def icon_effects():
    c = Canvas(ICON, ICON)
    for x, knob in ((4.0, 12.0), (9.0, 6.0), (14.0, 10.0)):
        c.fill_rect(int(x) - 1, 2, int(x) + 1, 16, solid(EDGE))
        c.shape(rrect(x - 3.0, knob - 1.6, x + 2.0, knob + 1.6, 0.8), vgrad(ICON_BLUE_LIGHT, ICON_BLUE,
                                                                           knob - 2, knob + 2))
    return c


def icon_pulse():
    c = Canvas(ICON, ICON)
    points = [(1.0, 10.0), (5.0, 10.0), (7.0, 3.0), (10.0, 15.0), (12.0, 8.0), (13.5, 10.0), (17.0, 10.0)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        c.shape(bar(x0, y0, x1, y1, 1.8), solid(ICON_RED))
    return c


def icon_loader():
    c = Canvas(ICON, ICON)
    frame(c, 1.5, 1.5, 16.5, 16.5, 1.5, HILITE, FIELD_GREY)
    for y in (5, 9, 13):
        c.shape(ellipse(5.0, y, 1.3, 1.3), solid(ICON_BLUE))
        c.fill_rect(8, y - 1, 15, y + 1, solid(EDGE))
    return c


def icon_help():
    c = Canvas(ICON, ICON)
    c.shape(ellipse(9.0, 9.0, 8.0, 8.0), vgrad(ICON_BLUE_LIGHT, ICON_BLUE, 1, 17))
    # A question mark: the hook of a ring, a stem and a dot.
    c.shape(lambda x, y: ring(9.0, 6.8, 3.6, 1.8)(x, y) and not sector(9.0, 6.8, 95.0, 175.0)(x, y),
            solid(HILITE))
    c.fill_rect(8, 9, 10, 12, solid(HILITE))
    c.shape(ellipse(9.0, 14.0, 1.2, 1.2), solid(HILITE))
    return c


def strip_mark(expand):
    def draw():
        c = Canvas(9, 9)
        if expand:  # pointing right: the members are folded away
            c.shape(polygon([(2.0, 0.5), (8.0, 4.5), (2.0, 8.5)]), solid(INK))
        else:  # pointing down: the members are shown below
            c.shape(polygon([(0.5, 2.0), (8.5, 2.0), (4.5, 8.0)]), solid(INK))
        return c
    return draw


def toolbar_icons():
    for name, draw in (("SaveButtonIcon", icon_save), ("UnloadButtonIcon", icon_unload),
                       ("ResetButtonIcon", icon_reset), ("HomeButtonIcon", icon_home),
                       ("EditButtonIcon", icon_edit), ("FxsButtonIcon", icon_effects),
                       ("VPulseButtonIcon", icon_pulse), ("LoaderButtonIcon", icon_loader),
                       ("HelpButtonIcon", icon_help)):
        add(name + ".png", ICON, ICON, draw)
    add("ColPaneHMExpand.png", 9, 9, strip_mark(True))
    add("ColPaneHMCollapse.png", 9, 9, strip_mark(False))


# --------------------------------------------------------------------------------------
# Mouse cursors, 32 x 32 with their hot spot: the wave scroll bar's start edge (140),
# end edge (141) and handle (142). Each is a dark glyph with a white outline.

CURSORS = []  # (resource number, file name, hot spot x, hot spot y, draw function)
CURSOR_SIZE = 32


def add_cursor(number, name, hot_x, hot_y, draw):
    CURSORS.append((number, name, hot_x, hot_y, draw))


def cursor_glyph(inside):
    c = Canvas(CURSOR_SIZE, CURSOR_SIZE)
    grown = lambda x, y: any(inside(x + dx, y + dy) for dx in (-1.0, 0.0, 1.0) for dy in (-1.0, 0.0, 1.0))
    c.shape(grown, solid(HILITE))
    c.shape(inside, solid(INK))
    return c


def arrow_head(tip_x, cy, towards_left):
    d = 1 if towards_left else -1
    return polygon([(tip_x, cy), (tip_x + d * 5, cy - 4), (tip_x + d * 5, cy + 4)])


def edge_cursor(left_edge):
    def draw():
        cx, cy = 16.0, 16.0
        bar = lambda x, y: 15 <= x <= 17 and 8 <= y <= 24
        if left_edge:
            shaft = lambda x, y: 18 <= x <= 26 and 15 <= y <= 17
            head = arrow_head(29.5, cy, False)
        else:
            shaft = lambda x, y: 6 <= x <= 14 and 15 <= y <= 17
            head = arrow_head(2.5, cy, True)
        return cursor_glyph(lambda x, y: bar(x, y) or shaft(x, y) or head(x, y))
    return draw


def handle_cursor():
    shaft = lambda x, y: 7 <= x <= 25 and 15 <= y <= 17
    left = arrow_head(2.5, 16.0, True)
    right = arrow_head(29.5, 16.0, False)
    return cursor_glyph(lambda x, y: shaft(x, y) or left(x, y) or right(x, y))


def wave_cursors():
    add_cursor(140, "WaveScrollStart.cur", 16, 16, edge_cursor(True))
    add_cursor(141, "WaveScrollEnd.cur", 16, 16, edge_cursor(False))
    add_cursor(142, "WaveScrollHandle.cur", 16, 16, handle_cursor)


# The key map editor's tool cursors: an arrow pointer with the tool's mark at its lower
# right: remap (459, an arrow to a key), silence (460, a cross) and revert (461, a turn).
POINTER = polygon([(1.0, 1.0), (1.0, 17.0), (5.0, 13.0), (8.0, 20.0), (11.0, 19.0), (8.0, 12.5),
                   (13.5, 12.5)])


def tool_cursor(mark):
    def draw():
        return cursor_glyph(lambda x, y: POINTER(x, y) or mark(x, y))
    return draw


def remap_mark(x, y):
    key = 23 <= x <= 30 and 15 <= y <= 30 and not (24.5 <= x <= 28.5 and 16.5 <= y <= 28.5)
    shaft = 12 <= x <= 16 and 22 <= y <= 24
    return key or shaft or arrow_head(21.0, 23.0, False)(x, y)


def silence_mark(x, y):
    return 16 <= x <= 28 and 16 <= y <= 28 and (abs(x - y) <= 1.2 or abs((44 - x) - y) <= 1.2)


def revert_mark(x, y):
    d = ((x - 22.0) ** 2 + (y - 22.0) ** 2) ** 0.5
    ring = 4.5 <= d <= 6.5 and not (x < 22 and y > 22)
    return ring or REVERT_HEAD(x, y)


REVERT_HEAD = polygon([(13.0, 22.0), (20.0, 22.0), (16.5, 27.0)])


def keymap_cursors():
    add_cursor(459, "KeymapRemap.cur", 1, 1, tool_cursor(remap_mark))
    add_cursor(460, "KeymapSilence.cur", 1, 1, tool_cursor(silence_mark))
    add_cursor(461, "KeymapRevert.cur", 1, 1, tool_cursor(revert_mark))


def cursor_file(canvas, hot_x, hot_y):
    """A .cur file of one 32-bit image: the colour rows bottom-up as BGRA, then the
    one-bit mask (set where the picture is transparent), each row padded to 4 bytes."""
    w, h = canvas.w, canvas.h
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(h)):
        bits = 0
        row = bytearray()
        for x in range(w):
            r, g, b, a = (int(max(0.0, min(1.0, v)) * 255.0 + 0.5) for v in canvas.px[y * w + x])
            colour.extend((b, g, r, a))
            bits = (bits << 1) | (1 if a == 0 else 0)
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        row.extend(b"\0" * ((4 - len(row) % 4) % 4))
        mask.extend(row)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + bytes(colour) + bytes(mask)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, hot_x, hot_y, len(image), 6 + 16)
    return directory + entry + image


# --------------------------------------------------------------------------------------
# The convolution editor's placement room, slot-coloured microphone and placement
# buttons, the group panel's bracket lines and the microphone pattern and filter
# pictures.

# Placement slots 0 to 7: "ColorDefault", then "Color2" to "Color8".
SLOT_COLOURS = [(0x46, 0xD2, 0x5A), (0xF2, 0xC8, 0x32), (0x4A, 0x9C, 0xF0), (0xE8, 0x46, 0x3C),
                (0xC0, 0x64, 0xE0), (0x3C, 0xD2, 0xC8), (0xF0, 0x8C, 0x32), (0xF0, 0x78, 0xB4)]
ROOM_H = 219  # the 207-pixel room with a 6-pixel frame above and below


def room_frame(part):
    """The frame around the 368 x 207 room: a dark floor with a bevelled edge."""
    w = 8
    c = Canvas(w, ROOM_H)
    floor = vgrad((0x30, 0x34, 0x3C), (0x22, 0x24, 0x2A), 0, ROOM_H)
    c.fill_rect(0, 0, w, ROOM_H, floor)
    c.fill_rect(0, 0, w, 2, solid(EDGE))
    c.fill_rect(0, ROOM_H - 2, w, ROOM_H, solid(PANEL_LIGHT))
    if part == "B":
        c.fill_rect(0, 0, 2, ROOM_H, solid(EDGE))
    if part == "E":
        c.fill_rect(w - 2, 0, w, ROOM_H, solid(PANEL_LIGHT))
    return c


def slot_button(w, h, colour, down, round_ends):
    c = Canvas(w, h)
    if colour is None:
        top, bottom = face_colours("Off", down)
    else:
        top, bottom = mix(HILITE, colour, 0.5), colour
        if down:
            top, bottom = mix(bottom, EDGE, 0.25), mix(top, EDGE, 0.1)
    frame(c, 0, 0, w, h, h / 2.0 if round_ends else 2.0, top, bottom)
    return c


def slot_buttons():
    sets = [("Off", None)] + [("ColorDefault", SLOT_COLOURS[0])] + \
        [("Color%d" % (i + 1), SLOT_COLOURS[i]) for i in range(1, 8)]
    for name, colour in sets:
        add_three_slice("MicButton" + name, 14, 6, 6, 6,
                        lambda w, down, col=colour: slot_button(w, 14, col, down, True))
        add_three_slice("PlacementButton" + name, 14, 4, 6, 4,
                        lambda w, down, col=colour: slot_button(w, 14, col, down, False))


def group_lines():
    """The bracket from the group's master row to its left and right rows."""
    c = Canvas(40, 40)
    ink = solid((0xC8, 0xC8, 0xD0))
    c.fill_rect(6, 0, 8, 38, ink)
    c.fill_rect(6, 15, 24, 17, ink)
    c.fill_rect(6, 36, 24, 38, ink)
    return c


PATTERNS = ["OMNI", "WIDECARDOID", "CARDOID", "HYPERCARDOID", "FIGURE8"]
FILTERS = ["LowShelfBoost6dB", "LowShelfBoost3dB", "Flat", "LowShelfCut3dB", "LowShelfCut6dB"]


def polar_picture(shape):
    """A polar pattern r(t) = a + (1 - a) cos t, drawn as its outline's inside."""
    import math
    a = {"OMNI": 1.0, "WIDECARDOID": 0.7, "CARDOID": 0.5, "HYPERCARDOID": 0.25, "FIGURE8": 0.0}[shape]
    c = Canvas(16, 16)
    cx, cy, scale = 8.0, 8.0, 7.0

    def inside(x, y):
        dx, dy = x - cx, cy - y
        r = math.hypot(dx, dy)
        if r == 0.0:
            return True
        gain = abs(a + (1.0 - a) * dy / r)
        return r <= scale * gain * (0.5 if a == 1.0 else 1.0) + (3.5 if a == 1.0 else 0.0)
    c.shape(lambda x, y: abs(x - cx) < 0.5 or abs(y - cy) < 0.5, solid(PANEL_LIGHT), alpha=0.6)
    c.shape(inside, solid((0x2C, 0x6C, 0xC8)), alpha=0.9)
    return c


def filter_picture(name):
    """A low-shelf curve: its left end lifted or lowered by the filter's gain."""
    shelf = {"LowShelfBoost6dB": -5.0, "LowShelfBoost3dB": -2.5, "Flat": 0.0, "LowShelfCut3dB": 2.5,
             "LowShelfCut6dB": 5.0}[name]
    c = Canvas(16, 16)

    def level(x):
        t = min(1.0, max(0.0, (x - 4.0) / 6.0))
        return 8.0 + shelf * (1.0 - t)
    c.shape(lambda x, y: abs(y - 8.0) < 0.5, solid(PANEL_LIGHT), alpha=0.6)
    c.shape(lambda x, y: 1.0 <= x <= 15.0 and abs(y - level(x)) <= 1.0, solid((0xC8, 0x3C, 0x2C)))
    return c


def routing_cell(w, h, kind, down):
    """A routing matrix cell: dark when the bus is not chosen, lit green when it is,
    dim when its microphone is switched off."""
    c = Canvas(w, h)
    faces = {"Off": ((0x50, 0x54, 0x5C), (0x3C, 0x40, 0x48)),
             "On": (mix(HILITE, GREEN, 0.5), GREEN),
             "Dim": ((0x48, 0x4A, 0x4E), (0x40, 0x42, 0x46))}
    top, bottom = faces[kind]
    if down:
        top, bottom = mix(top, EDGE, 0.3), mix(bottom, EDGE, 0.3)
    frame(c, 0, 0, w, h, 2.0, top, bottom, edge=(0x20, 0x22, 0x26))
    return c


def convolution_editor():
    for kind in ("Off", "On", "Dim"):
        add_three_slice("RoutingCell" + kind, 12, 4, 4, 4,
                        lambda w, down, k=kind: routing_cell(w, 12, k, down))
    for part in ("B", "M", "E"):
        add("PlacementArea207%s.png" % part, 8, ROOM_H, lambda p=part: room_frame(p))
    slot_buttons()
    add("MicGroupLines.png", 40, 40, group_lines)
    for shape in PATTERNS:
        add("Pattern%s.png" % shape, 16, 16, lambda s=shape: polar_picture(s))
    for name in FILTERS:
        add("Filter%s.png" % name, 16, 16, lambda n=name: filter_picture(n))


# --------------------------------------------------------------------------------------
# The convolution editor's word marks and the frame of the acoustic space picture.
# Letters are strokes with round ends along polylines, in units of the cap height
# (y up from the baseline; lower-case letters are 0.7 high).

def arc(cx, cy, rx, ry, start, end, steps=14):
    """Points on an ellipse from angle start to end, in degrees counterclockwise."""
    import math
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]


GLYPHS = {  # letter: (advance, strokes)
    "V": (0.70, [[(0.0, 1.0), (0.35, 0.0), (0.70, 1.0)]]),
    "P": (0.62, [[(0.0, 0.0), (0.0, 1.0), (0.34, 1.0)] + arc(0.34, 0.75, 0.26, 0.25, 90, -90) +
                 [(0.0, 0.5)]]),
    "K": (0.64, [[(0.0, 0.0), (0.0, 1.0)], [(0.60, 1.0), (0.0, 0.40)], [(0.20, 0.60), (0.64, 0.0)]]),
    "O": (0.86, [arc(0.43, 0.5, 0.43, 0.5, 0, 360, 32)]),
    "R": (0.64, [[(0.0, 0.0), (0.0, 1.0), (0.34, 1.0)] + arc(0.34, 0.75, 0.26, 0.25, 90, -90) +
                 [(0.0, 0.5)], [(0.30, 0.5), (0.64, 0.0)]]),
    "E": (0.56, [[(0.56, 1.0), (0.0, 1.0), (0.0, 0.0), (0.56, 0.0)], [(0.0, 0.52), (0.46, 0.52)]]),
    "L": (0.54, [[(0.0, 1.0), (0.0, 0.0), (0.54, 0.0)]]),
    "e": (0.60, [[(0.0, 0.36), (0.60, 0.36)] + arc(0.30, 0.35, 0.30, 0.35, 0, 310, 24)]),
    "x": (0.56, [[(0.0, 0.7), (0.56, 0.0)], [(0.0, 0.0), (0.56, 0.7)]]),
    "a": (0.62, [arc(0.29, 0.35, 0.29, 0.35, 0, 360, 28), [(0.62, 0.7), (0.62, 0.0)]]),
    "u": (0.58, [[(0.0, 0.7), (0.0, 0.29)] + arc(0.29, 0.29, 0.29, 0.29, 180, 360) +
                 [(0.58, 0.7)], [(0.58, 0.29), (0.58, 0.0)]]),
    "l": (0.0, [[(0.0, 1.0), (0.0, 0.0)]]),
    "s": (0.52, [arc(0.26, 0.525, 0.25, 0.175, 20, 270) + arc(0.26, 0.175, 0.25, 0.175, 90, -160)]),
}


def near_strokes(strokes, half):
    """Inside test: within half a stroke width of any segment."""
    segments = [(a, b) for line in strokes for a, b in zip(line, line[1:])]
    limit = half * half

    def inside(x, y):
        for (ax, ay), (bx, by) in segments:
            dx, dy = bx - ax, by - ay
            length = dx * dx + dy * dy
            t = 0.0 if length == 0.0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
            ex, ey = x - ax - t * dx, y - ay - t * dy
            if ex * ex + ey * ey <= limit:
                return True
        return False
    return inside


def word_strokes(text, x, baseline, cap, spacing):
    """The strokes of a word in pixels (y down), and the x after its last letter."""
    strokes = []
    for i, letter in enumerate(text):
        advance, lines = GLYPHS[letter]
        strokes.append([[(x + px * cap, baseline - py * cap) for px, py in line] for line in lines])
        x += (advance + spacing) * cap
    return strokes, x - spacing * cap


def draw_word(c, strokes, width, shader, shadow=None):
    """Draws the letters' strokes; a dark shadow one pixel down-right keeps light letters
    readable on a light ground."""
    for letter in strokes:
        xs = [p[0] for line in letter for p in line]
        ys = [p[1] for line in letter for p in line]
        box = (min(xs) - width, min(ys) - width, max(xs) + width + 1, max(ys) + width + 1)
        if shadow is not None:
            moved = [[(px + 1.0, py + 1.0) for px, py in line] for line in letter]
            c.shape(near_strokes(moved, width / 2.0), solid(shadow), (box[0], box[1], box[2] + 1, box[3] + 1),
                    alpha=0.55)
        c.shape(near_strokes(letter, width / 2.0), shader, box)


MARK_LIGHT = (0xE6, 0xEA, 0xF0)
MARK_ACCENT = (0x5A, 0xB4, 0xF0)
MARK_SHADOW = (0x10, 0x12, 0x18)
PRODUCT_W, PRODUCT_H = 124, 20
MAKER_W, MAKER_H = 96, 20


def product_mark():
    """The product's word mark: a decaying impulse, "Vexa" light and "Pulse" in the
    accent colour."""
    c = Canvas(PRODUCT_W, PRODUCT_H)
    for i, height in enumerate((14.0, 9.0, 6.0, 4.0, 2.5)):
        x = 2.0 + 3.0 * i
        bar_stroke = [[(x, 16.0), (x, 16.0 - height)]]
        draw_word(c, [bar_stroke], 1.6, solid(MARK_ACCENT), MARK_SHADOW)
    vexa, x = word_strokes("Vexa", 19.0, 16.0, 13.0, 0.16)
    pulse, _ = word_strokes("Pulse", x + 2.5, 16.0, 13.0, 0.16)
    draw_word(c, vexa, 2.1, solid(MARK_LIGHT), MARK_SHADOW)
    draw_word(c, pulse, 2.1, solid(MARK_ACCENT), MARK_SHADOW)
    return c


def maker_mark():
    """The maker's word mark, flat: widely spaced capitals over a thin rule."""
    c = Canvas(MAKER_W, MAKER_H)
    ink = (0xC4, 0xCA, 0xD4)
    strokes, end = word_strokes("KORVEL", 3.0, 15.0, 13.0, 0.34)
    draw_word(c, strokes, 2.2, solid(ink))
    c.fill_rect(3, 18, int(end + 1.5), 19, solid(ink), alpha=0.8)
    return c


# The frame around the picture of the acoustic space panel: the panel draws its left end
# at (24, 16), stretches the middle and puts the right end so that the frame ends at
# x 263; the picture covers (30, 22)-(254, 148) inside it. So the frame is 6 pixels wide
# at the left, top and bottom and 9 at the right, and the dark well behind the picture
# shows when there is none.
PICTURE_FRAME_H = 138
PICTURE_FRAME = {"B": 10, "M": 24, "E": 13}  # slice widths
PICTURE_BORDER = (6, 6, 9, 6)  # left, top, right, bottom
FRAME_LIT = (0x96, 0x9C, 0xA6)
FRAME_SHADE = (0x4E, 0x52, 0x5A)
FRAME_LINE = (0x16, 0x18, 0x1C)
WELL_TOP = (0x1E, 0x20, 0x26)
WELL_BOTTOM = (0x10, 0x11, 0x14)


def picture_frame(part):
    w, h = PICTURE_FRAME[part], PICTURE_FRAME_H
    c = Canvas(w, h)
    left, top, right, bottom = PICTURE_BORDER
    for y in range(h):
        for x in range(w):
            # Distances to the frame's outer edges; the ends carry the sides.
            d = {"left": x if part == "B" else 99, "top": y,
                 "right": (w - 1 - x) if part == "E" else 99, "bottom": h - 1 - y}
            widths = {"left": left, "top": top, "right": right, "bottom": bottom}
            side = min(d, key=lambda s: (d[s] + 0.5) / widths[s])
            if d[side] >= widths[side]:
                colour = mix(WELL_TOP, WELL_BOTTOM, y / float(h - 1))
            elif d[side] == 0 or d[side] == widths[side] - 1:
                colour = FRAME_LINE  # the outer edge and the line around the well
            else:
                colour = FRAME_LIT if side in ("left", "top") else FRAME_SHADE
            c.blend(x, y, colour, 1.0)
    return c


def convolution_marks():
    # The acoustic space panel's menu selectors, stacked 16 pixels apart: the look of
    # "PopupButtonM" at the height of the rows.
    add_three_slice("SpaceSelector", 16, 4, 8, 12,
                    lambda w, down: whole_button(w, 16, "Field", down, True, arrow_cap=12))
    add("Vexapulse.png", PRODUCT_W, PRODUCT_H, product_mark)
    add("KORVELLogoFlat.png", MAKER_W, MAKER_H, maker_mark)
    for part in ("B", "M", "E"):
        add("PictureBackground%s.png" % part, PICTURE_FRAME[part], PICTURE_FRAME_H,
            lambda p=part: picture_frame(p))


def build():
    buttons()
    scroll_bar()
    meters()
    tabs()
    knobs()
    faders()
    sliders()
    keyboards()
    range_bars()
    split_pointer()
    wave_markers()
    wave_cursors()
    keymap_cursors()
    toolbar_icons()
    convolution_editor()
    convolution_marks()


def resource_name(file_name):
    # Written unquoted: windres joins a quoted name to the file name string before it.
    return "RES\\PNGS\\" + file_name.upper()


def check(folder):
    """Draws every picture again and compares it with the file made before."""
    build()
    bad = 0
    for name, w, h, draw in ART:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print("missing: %s" % name)
            bad += 1
            continue
        with open(path, "rb") as f:
            if f.read() != draw().png():
                print("differs: %s" % name)
                bad += 1
    for number, name, hot_x, hot_y, draw in CURSORS:
        path = os.path.join(folder, name)
        if not os.path.exists(path) or open(path, "rb").read() != cursor_file(draw(), hot_x, hot_y):
            print("differs or missing: %s" % name)
            bad += 1
    print("%d pictures checked, %d differ or are missing" % (len(ART) + len(CURSORS), bad))
    return 1 if bad else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    build()
    names = [a[0] for a in ART]
    dupes = {n for n in names if names.count(n) > 1}
    if dupes:
        sys.stderr.write("pictures named twice: %s\n" % ", ".join(sorted(dupes)))
        return 1
    rc = ["// Made by resources/art/make_art.py; do not edit.\n"]
    manifest = []
    changed = False
    for name, w, h, draw in ART:
        canvas = draw()
        if (canvas.w, canvas.h) != (w, h):
            sys.stderr.write("%s: drawn %dx%d, registered %dx%d\n" % (name, canvas.w, canvas.h, w, h))
            return 1
        data = canvas.png()
        path = os.path.join(out, name)
        old = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                old = f.read()
        if old != data:
            with open(path, "wb") as f:
                f.write(data)
            changed = True
        rc.append('%s PNG "%s"\n' % (resource_name(name), path.replace("\\", "/")))
        manifest.append("%s %d %d\n" % (name, w, h))
    for number, name, hot_x, hot_y, draw in CURSORS:
        data = cursor_file(draw(), hot_x, hot_y)
        path = os.path.join(out, name)
        if not os.path.exists(path) or open(path, "rb").read() != data:
            with open(path, "wb") as f:
                f.write(data)
            changed = True
        rc.append('%d CURSOR "%s"\n' % (number, path.replace("\\", "/")))
        manifest.append("%s %d %d\n" % (name, CURSOR_SIZE, CURSOR_SIZE))
    # The resource script is the only dependency the build knows for the pictures it
    # names: it is written again whenever one of them changed, so the binaries take the
    # new pictures in.
    for file_name, lines in (("toolkit_art.rc", rc), ("manifest.txt", manifest)):
        text = "".join(lines)
        path = os.path.join(out, file_name)
        if (changed and file_name.endswith(".rc")) or not os.path.exists(path) or open(path).read() != text:
            with open(path, "w") as f:
                f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Draws the launcher's pictures and writes its manifest.

The icon, icon.png, is a 32 x 40 design centred on a transparent square and drawn at 256 x 256;
the build makes the icon files of both programs from it (tools/make-icons.py).

Usage: python3 resources/make-resources.py OUTPUT_DIR
It writes the shipped pictures (2023's) and the manifest into OUTPUT_DIR and overwrites no file
there: a publisher's own cover or icon in resources/ stays as it is.
Standard library only; the output is byte-for-byte the same on every run.
"""
import math
import os
import struct
import sys
import zlib

BLUE = (26, 60, 124)
SKY_TOP, SKY_BOTTOM = (28, 62, 126), (8, 20, 54)
GOLD = (208, 174, 98)
PAGE = (240, 242, 247)
RED = (192, 32, 32)
MAGENTA = (255, 0, 255)
COVER_W, COVER_H, SHOWN_W = 402, 568, 400  # the window shows columns 0..399 only
ICON_W, ICON_H = 32, 40  # the icon's design, centred on a square
ICON_SIZE = 256


class Canvas:
    """Straight-alpha RGBA pixels as floats (colour 0..255, alpha 0..1)."""

    def __init__(self, w, h, rgb=(0, 0, 0), alpha=0.0):
        self.w, self.h = w, h
        self.px = [[float(rgb[0]), float(rgb[1]), float(rgb[2]), alpha] for _ in range(w * h)]

    def blend(self, x, y, rgb, a):
        if a <= 0.0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        under = p[3] * (1.0 - a)
        out = a + under
        for i in range(3):
            p[i] = (rgb[i] * a + p[i] * under) / out
        p[3] = out

    def rows(self, with_alpha):
        for y in range(self.h):
            row = bytearray()
            for p in self.px[y * self.w:(y + 1) * self.w]:
                row += bytes(min(255, max(0, round(c))) for c in p[:3])
                if with_alpha:
                    row.append(round(p[3] * 255))
            yield bytes(row)


def paint(cv, box, inside, color, alpha=1.0, ss=4):
    """Fills the shape `inside(x, y)` within box, anti-aliased by ss x ss supersampling."""
    offs = [(i + 0.5) / ss for i in range(ss)]
    x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
    for y in range(max(y0, 0), min(y1 + 1, cv.h)):
        for x in range(max(x0, 0), min(x1 + 1, cv.w)):
            hits = sum(1 for dy in offs for dx in offs if inside(x + dx, y + dy))
            if hits:
                rgb = color(x + 0.5, y + 0.5) if callable(color) else color
                cv.blend(x, y, rgb, alpha * hits / (ss * ss))


def glow(cv, cx, cy, r, rgb, strength):
    for y in range(max(0, int(cy - r)), min(cv.h, int(cy + r) + 1)):
        for x in range(max(0, int(cx - r)), min(cv.w, int(cx + r) + 1)):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / r
            if d < 1.0:
                cv.blend(x, y, rgb, strength * (1.0 - d) ** 2)


def capsule(ax, ay, bx, by, r):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= r
    return inside


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx, cy = min(max(x, x0 + r), x1 - r), min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and math.hypot(x - cx, y - cy) <= r
    return inside


def diamond(cx, cy, r):
    return lambda x, y: abs(x - cx) + abs(y - cy) <= r


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def png(w, h, rows, colour_type):
    """Encodes 8-bit rows; each row gets the cheapest of the None/Sub/Up filters."""
    bpp = 4 if colour_type == 6 else 3
    raw, prev = bytearray(), bytes(w * bpp)
    for row in rows:
        sub = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 255 for i in range(len(row)))
        up = bytes((row[i] - prev[i]) & 255 for i in range(len(row)))
        cost = lambda data: sum(min(b, 256 - b) for b in data)
        kind, data = min(((0, row), (1, sub), (2, up)), key=lambda c: cost(c[1]))
        raw += bytes([kind]) + data
        prev = row

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def make_cover():
    cv = Canvas(COVER_W, COVER_H, alpha=1.0)
    for y in range(COVER_H):  # night-blue board, a touch lighter towards the upper left
        base = mix(SKY_TOP, SKY_BOTTOM, y / (COVER_H - 1))
        for x in range(COVER_W):
            k = 1.0 + 0.12 * (0.5 - x / (SHOWN_W - 1))
            cv.px[y * COVER_W + x][:3] = [c * k for c in base]
    glow(cv, 200, 190, 260, (90, 140, 215), 0.22)
    glow(cv, 200, 370, 180, (130, 180, 245), 0.30)

    for y in range(30, 538):  # a "digital" grid that fades out away from the upper centre
        for x in range(30, 370):
            f = max(0.0, 1.0 - math.hypot(x - 200, (y - 190) * 1.2) / 210)
            on_x, on_y = (x - 200) % 20 == 0, (y - 190) % 20 == 0
            if on_x and on_y:
                cv.blend(x, y, (170, 210, 255), 0.45 * f)
            elif on_x or on_y:
                cv.blend(x, y, (150, 190, 245), 0.12 * f)

    for inset, a in ((18, 0.65), (23, 0.30)):  # double gold frame with corner diamonds
        x0, y0, x1, y1 = inset, inset, SHOWN_W - 1 - inset, COVER_H - 1 - inset
        for x in range(x0, x1 + 1):
            cv.blend(x, y0, GOLD, a)
            cv.blend(x, y1, GOLD, a)
        for y in range(y0 + 1, y1):
            cv.blend(x0, y, GOLD, a)
            cv.blend(x1, y, GOLD, a)
    for cx, cy in ((18.5, 18.5), (381.5, 18.5), (18.5, 549.5), (381.5, 549.5)):
        paint(cv, (cx - 6, cy - 6, cx + 6, cy + 6), diamond(cx, cy, 5.5), GOLD)
    for y in (96, 478):  # ornamental rules above and below the book
        for x in range(110, 291):
            cv.blend(x, y, GOLD, 0.75 * (1.0 - abs(x - 200) / 91) ** 0.5)
        paint(cv, (194, y - 6, 206, y + 7), diamond(200, y + 0.5, 4.5), GOLD)

    # An open book: boards, a two-sheet page block, curved pages and lines of text.
    spine, top, width, height, lift = 200.0, 330.0, 122.0, 112.0, 16.0
    curve = lambda u: top - lift * (1.0 - (1.0 - u) ** 2)

    def page(side, grow=0.0, drop=0.0, up=0.0):
        def inside(x, y):
            u = (x - spine) * side / width
            t = curve(min(u, 1.0))
            return 0.0 <= u <= 1.0 + grow / width and t - up <= y <= t + height + drop
        return inside

    def page_colour(side):
        def colour(x, _y):
            u = (x - spine) * side / width
            return mix(PAGE, (150, 160, 185), max(0.0, 1.0 - u * 5.0) ** 2)
        return colour

    box = (spine - width - 10, top - lift - 6, spine + width + 10, top + height + 10)
    for side in (-1, 1):
        paint(cv, box, page(side, 8, 9, 3), (150, 118, 60))
        paint(cv, box, page(side, 4, 6), (196, 204, 222))
        paint(cv, box, page(side, 2, 3), (222, 227, 238))
        paint(cv, box, page(side), page_colour(side))
    lengths = {-1: (1, 1, 1, 0.55, 1, 1, 1, 1, 0.4), 1: (1, 1, 0.7, 1, 1, 1, 1, 0.3, 1)}
    for side in (-1, 1):
        for k, length in enumerate(lengths[side]):
            def text(x, y, k=k, length=length, side=side):
                u = (x - spine) * side / width
                lo, hi = (0.12, 0.12 + 0.76 * length) if side > 0 else (0.88 - 0.76 * length, 0.88)
                rel = y - curve(u) - 18 - 10 * k
                return lo <= u <= hi and 0.0 <= rel <= 1.8
            paint(cv, box, text, (120, 140, 180), 0.8)
    paint(cv, (spine - 1, top - 2, spine + 1, top + height + 3),
          lambda x, y: abs(x - spine) <= 0.6 and top <= y <= top + height, (110, 120, 150))

    # Pixels rising from the right-hand page and dissolving into the grid.
    seed = 2024
    for r in range(9):
        for _ in range(6 - r // 2):
            seed = (seed * 1103515245 + 12345) % 2 ** 31
            col = (seed >> 8) % 6
            cx, cy = 230 + r * 6 + col * 10, 296 - r * 20
            s = 3.2 - r * 0.22
            paint(cv, (cx - 4, cy - 4, cx + 4, cy + 4), rrect(cx - s, cy - s, cx + s, cy + s, 1.0),
                  (160, 210, 255), 0.9 * (1.0 - r / 10))

    for y in range(COVER_H):  # bevelled board edges, and the marker the window must not show
        for x in range(COVER_W):
            p = cv.px[y * COVER_W + x]
            lift_edge = 3.0 * max(0, 8 - x) + 4.0 * max(0, x - (SHOWN_W - 9))
            p[:3] = list(MAGENTA) if x >= SHOWN_W else [c + lift_edge for c in p[:3]]
    rows = list(cv.rows(False))
    for y, row in enumerate(rows):
        pix = [tuple(row[i:i + 3]) for i in range(0, len(row), 3)]
        if MAGENTA in pix[:SHOWN_W] or any(pix[x] == pix[x + 1] for x in (0, 1, 2, 396, 397, 398)):
            sys.exit(f"make-resources: cover row {y} breaks the edge-marker rules")
    return png(COVER_W, COVER_H, rows, 2)


def make_icon():
    """The program's icon: a 32 x 40 design centred on a transparent square, drawn at
    ICON_SIZE pixels (the build scales it to the icon files' sizes)."""
    cv = Canvas(ICON_SIZE, ICON_SIZE)
    s, pad = ICON_SIZE / ICON_H, (ICON_H - ICON_W) / 2

    def fill(box, inside, color):
        x0, y0, x1, y1 = box  # in the design's pixels, right and bottom ones included
        at = (lambda f: lambda x, y: f(x / s - pad, y / s))
        paint(cv, ((x0 + pad) * s, y0 * s, (x1 + 1 + pad) * s, (y1 + 1) * s), at(inside),
              at(color) if callable(color) else color)

    fill((7, 3, 30, 39), rrect(8.0, 4.0, 29.0, 38.5, 1.5), (150, 156, 172))  # page block
    fill((7, 3, 30, 39), rrect(8.0, 4.8, 28.0, 37.5, 1.0), PAGE)
    for y in (12.5, 19.5, 26.5, 33.5):  # page edges
        edge = lambda x, yy, y=y: 25.5 <= x <= 27.5 and abs(yy - y) <= 0.5
        fill((24, y - 1, 28, y + 1), edge, (185, 190, 205))
    fill((2, 1, 27, 38), rrect(2.5, 1.5, 26.5, 36.5, 2.5), (92, 132, 206))  # light rim
    fill((2, 1, 27, 38), rrect(3.5, 2.5, 25.5, 35.5, 1.8),
         lambda x, y: mix((44, 84, 156), BLUE, y / 40))
    fill((3, 2, 9, 36), lambda x, y: 3.5 <= x <= 8.0 and 2.5 <= y <= 35.5, (14, 32, 76))
    fill((8, 2, 9, 36), lambda x, y: 8.0 <= x <= 9.0 and 2.5 <= y <= 35.5, GOLD)
    fill((10, 8, 23, 17), rrect(11.0, 9.0, 22.5, 16.0, 1.0), GOLD)  # title label
    for y in (20.0, 23.0):
        fill((11, 19, 23, 24), lambda x, yy, y=y: 12.0 <= x <= 21.5 and y <= yy <= y + 1.0,
             (200, 214, 240))
    return png(ICON_SIZE, ICON_SIZE, list(cv.rows(True)), 6)


def make_close_glyph():
    cv = Canvas(16, 16, RED)
    a, b = capsule(3.5, 3.5, 12.5, 12.5, 1.25), capsule(12.5, 3.5, 3.5, 12.5, 1.25)
    paint(cv, (0, 0, 15, 15), lambda x, y: a(x, y) or b(x, y), RED)
    return png(16, 16, list(cv.rows(True)), 6)


MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity name="Launcher.App" version="1.0.0.0" type="win32" processorArchitecture="*"/>
  <description>Proceedings collection launcher</description>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
          processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/><!-- Vista -->
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/><!-- 7 -->
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/><!-- 8 -->
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/><!-- 8.1 -->
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/><!-- 10 and 11 -->
    </application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
      <longPathAware
          xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">false</longPathAware>
    </windowsSettings>
  </application>
</assembly>
"""


USAGE = """usage: make-resources.py OUTPUT_DIR
Draws the shipped cover (cover.png), icon (icon.png), close glyph
(btn_close.png) and manifest (launcher.manifest) into OUTPUT_DIR; a file already there is not
overwritten (the run stops before writing anything)."""


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(USAGE)
        return
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.exit(USAGE)
    out = argv[1]
    if not os.path.isdir(out):
        sys.exit(f"make-resources: output directory not found: {out}")
    names = ("cover.png", "icon.png", "btn_close.png", "launcher.manifest")
    present = [name for name in names if os.path.lexists(os.path.join(out, name))]
    if present:
        sys.exit(f"make-resources: {out} already holds {', '.join(present)}: not overwritten "
                 "(give an empty folder)")
    outputs = {"cover.png": make_cover(), "icon.png": make_icon(),
               "btn_close.png": make_close_glyph(), "launcher.manifest": MANIFEST.encode("utf-8")}
    for name, data in outputs.items():
        try:
            with open(os.path.join(out, name), "xb") as f:
                f.write(data)
        except OSError as e:
            sys.exit(f"make-resources: cannot write {name}: {e.strerror}")


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""Draws the plug-in's three pictures and writes them as 8-bit palette BMPs into resources/.

    tools/make_pictures.py [output folder]     (default: resources/ beside this script's folder)

Deterministic: plain Python, no randomness but a fixed LCG, so the same bytes on every run.
The build uses the committed .bmp files; run this only after changing the artwork.

Constraints the art is drawn around:
- The background is stretched to 25 x bandCount pixels wide (down to 250) with the default
  stretch mode, which ANDs the pixels it drops. So every row is one colour across the whole
  width (AND of equal pixels is that pixel), apart from a 4-pixel black edge left and right,
  which survives any squeeze as the window's outermost columns.
- The knob is copied opaque over the background and over the yellow 0 dB line at y = 55,
  with its middle (sixth) row on the line: a light cap with a black outline and a red-orange
  centre mark.
"""
import math
import os
import struct
import sys

# ---------------------------------------------------------------- canvas


class Canvas:
    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width, self.height = width, height
        self.px = [[tuple(map(float, colour)) for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        coverage = min(coverage, 1.0)
        old = self.px[y][x]
        self.px[y][x] = tuple(o + (c - o) * coverage for o, c in zip(old, colour))

    def rect(self, left, top, right, bottom, colour):
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                self.px[y][x] = tuple(map(float, colour))

    def rounded_rect(self, left, top, right, bottom, radius, colour, coverage=1.0):
        """Anti-aliased filled box with round corners; edges in pixel coordinates."""
        cx, cy = (left + right) / 2, (top + bottom) / 2
        hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
        for y in range(max(int(top) - 1, 0), min(int(bottom) + 2, self.height)):
            for x in range(max(int(left) - 1, 0), min(int(right) + 2, self.width)):
                qx = max(abs(x + 0.5 - cx) - hx, 0.0)
                qy = max(abs(y + 0.5 - cy) - hy, 0.0)
                d = math.hypot(qx, qy) - radius
                self.blend(x, y, colour, coverage * min(max(0.5 - d, 0.0), 1.0))

    def strokes(self, segments, width, colour_at):
        """Anti-aliased round-capped strokes; colour_at(x, y) gives the ink per pixel."""
        if not segments:
            return
        half = width / 2
        xs = [p for s in segments for p in (s[0], s[2])]
        ys = [p for s in segments for p in (s[1], s[3])]
        for y in range(max(int(min(ys) - half) - 1, 0), min(int(max(ys) + half) + 2, self.height)):
            for x in range(max(int(min(xs) - half) - 1, 0), min(int(max(xs) + half) + 2, self.width)):
                px, py = x + 0.5, y + 0.5
                d = min(segment_distance(px, py, *s) for s in segments)
                self.blend(x, y, colour_at(x, y), min(max(half - d + 0.5, 0.0), 1.0))


def segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else min(max(((px - x0) * dx + (py - y0) * dy) / length2, 0.0), 1.0)
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


# ---------------------------------------------------------------- stroke font
# Geometric capitals on a box one unit high; each glyph is (advance width, polylines).


def arc(cx, cy, rx, ry, start_deg, end_deg, steps=14):
    return [(cx + rx * math.cos(math.radians(a)), cy + ry * math.sin(math.radians(a)))
            for a in (start_deg + (end_deg - start_deg) * i / steps for i in range(steps + 1))]


GLYPHS = {
    "A": (0.78, [[(0, 1), (0.39, 0), (0.78, 1)], [(0.17, 0.64), (0.61, 0.64)]]),
    "E": (0.6, [[(0.6, 0), (0, 0), (0, 1), (0.6, 1)], [(0, 0.5), (0.5, 0.5)]]),
    "I": (0.0, [[(0, 0), (0, 1)]]),
    "L": (0.58, [[(0, 0), (0, 1), (0.58, 1)]]),
    "M": (0.9, [[(0, 1), (0, 0), (0.45, 0.62), (0.9, 0), (0.9, 1)]]),
    "N": (0.74, [[(0, 1), (0, 0), (0.74, 1), (0.74, 0)]]),
    "O": (0.96, [arc(0.48, 0.5, 0.48, 0.5, 0, 360, 40)]),
    "Q": (0.96, [arc(0.48, 0.5, 0.48, 0.5, 0, 360, 40), [(0.62, 0.72), (0.98, 1.04)]]),
    "R": (0.66, [[(0, 1), (0, 0), (0.38, 0)] + arc(0.38, 0.27, 0.27, 0.27, -90, 90) + [(0, 0.54)],
                 [(0.34, 0.54), (0.66, 1)]]),
    "T": (0.72, [[(0, 0), (0.72, 0)], [(0.36, 0), (0.36, 1)]]),
    "U": (0.72, [[(0, 0), (0, 0.64)] + arc(0.36, 0.64, 0.36, 0.36, 180, 0) + [(0.72, 0)]]),
    "V": (0.8, [[(0, 0), (0.4, 1), (0.8, 0)]]),
    "Z": (0.7, [[(0, 0), (0.7, 0), (0, 1), (0.7, 1)]]),
    " ": (0.3, []),
}


def text_segments(text, left, top, cap_height, stroke, tracking):
    """Segments of text set with its first stem's left edge at left; returns (segments, right)."""
    segments = []
    x = left + stroke / 2
    for ch in text:
        advance, lines = GLYPHS[ch]
        for line in lines:
            pts = [(x + u * cap_height, top + stroke / 2 + v * (cap_height - stroke)) for u, v in line]
            segments += [(a[0], a[1], b[0], b[1]) for a, b in zip(pts, pts[1:])]
        x += advance * cap_height + tracking
    return segments, x - tracking + stroke / 2


def text_width(text, cap_height, stroke, tracking):
    return text_segments(text, 0, 0, cap_height, stroke, tracking)[1]


# ---------------------------------------------------------------- palette and BMP


def quantize(canvas):
    """Returns (palette, indices) with at most 256 colours: exact when the picture has no more,
    else a deterministic median cut."""
    pixels = [tuple(int(round(min(max(c, 0.0), 255.0))) for c in p) for row in canvas.px for p in row]
    distinct = sorted(set(pixels))
    if len(distinct) <= 256:
        palette = distinct
    else:
        boxes = [distinct]
        while len(boxes) < 256:
            # Split the box with the widest channel range at its median.
            best, channel, spread = None, 0, -1
            for i, box in enumerate(boxes):
                if len(box) < 2:
                    continue
                for c in range(3):
                    values = [p[c] for p in box]
                    if max(values) - min(values) > spread:
                        best, channel, spread = i, c, max(values) - min(values)
            if best is None:
                break
            box = sorted(boxes.pop(best), key=lambda p: (p[channel], p))
            half = len(box) // 2
            boxes += [box[:half], box[half:]]
        palette = sorted(tuple(round(sum(p[c] for p in box) / len(box)) for c in range(3)) for box in boxes)
    lookup = {}
    for p in distinct:
        lookup[p] = min(range(len(palette)),
                        key=lambda i: (sum((a - b) ** 2 for a, b in zip(palette[i], p)), i))
    indices = [lookup[p] for p in pixels]
    return palette + [(0, 0, 0)] * (256 - len(palette)), indices


def write_bmp(path, canvas):
    palette, indices = quantize(canvas)
    w, h = canvas.width, canvas.height
    stride = (w + 3) & ~3
    rows = b"".join(bytes(indices[y * w:(y + 1) * w]) + b"\0" * (stride - w) for y in reversed(range(h)))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), 3780, 3780, 256, 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + colours + rows)


# ---------------------------------------------------------------- the pictures

ZERO_DB_Y = 55
GRID_ROWS = (5, 21, 38, 71, 88, 105)  # knob centres at +18, +12, +6, -6, -12, -18 dB
LABEL_PANEL_TOP = 112


def background():
    c = Canvas(800, 150)
    top, middle, bottom = hex_colour("#0B111C"), hex_colour("#18243A"), hex_colour("#0D1422")
    grid, grid_edge = hex_colour("#2A3A55"), hex_colour("#34496A")
    panel_top, panel_bottom = hex_colour("#0A0F18"), hex_colour("#05080D")
    rows = []
    for y in range(150):
        if y < LABEL_PANEL_TOP - 1:
            # Knob area: dark, lifting gently towards the 0 dB line.
            t = y / ZERO_DB_Y if y <= ZERO_DB_Y else (y - ZERO_DB_Y) / (LABEL_PANEL_TOP - 1 - ZERO_DB_Y)
            colour = mix(top, middle, 1 - (1 - t) ** 2) if y <= ZERO_DB_Y else mix(middle, bottom, t ** 0.8)
            if y in GRID_ROWS:
                colour = grid_edge if y in (5, 105) else grid
        elif y == LABEL_PANEL_TOP - 1:
            colour = hex_colour("#3A5070")  # a thin rim above the label panel
        elif y == 149:
            colour = (0, 0, 0)
        else:
            t = (y - LABEL_PANEL_TOP) / (148 - LABEL_PANEL_TOP)
            colour = mix(panel_top, panel_bottom, t)
            # Faint brushed streaks, one brightness per row so they survive the squeeze.
            streak = ((y * 1103515245 + 12345) >> 8) % 5
            colour = tuple(v + streak * 0.6 for v in colour)
        rows.append(colour)
    for y, colour in enumerate(rows):
        c.rect(0, y, 800, y + 1, colour)
    c.rect(0, 0, 4, 150, (0, 0, 0))
    c.rect(796, 0, 800, 150, (0, 0, 0))
    return c


def knob():
    c = Canvas(21, 11, hex_colour("#06080B"))
    body = [h and hex_colour(h) for h in
            ("#F6F8FB", "#E3E8EE", "#CFD6DE", "#BCC4CE", None, "#A9B1BC", "#98A1AD", "#87909D", "#6B7482")]
    for row, colour in enumerate(body, start=1):
        if colour is None:
            continue
        for x in range(1, 20):
            shade = 1.0 + (0.05 if x == 1 else -0.12 if x == 19 else 0.0)
            c.px[row][x] = tuple(min(v * shade, 255.0) for v in colour)
    for row in (3, 7):  # grip grooves
        for x in range(3, 18):
            c.px[row][x] = mix(c.px[row][x], hex_colour("#5A6270"), 0.55)
    for x in range(1, 20):  # the centre mark, on the 0 dB line when the band is flat
        c.px[5][x] = hex_colour("#FF4A1C") if 2 <= x <= 18 else hex_colour("#7A2A14")
    for x, y in ((1, 1), (19, 1), (1, 9), (19, 9)):  # soften the corners
        c.px[y][x] = mix(c.px[y][x], c.px[0][0], 0.6)
    return c


def logo():
    w, h = 280, 119
    c = Canvas(w, h)
    for y in range(h):
        c.rect(0, y, w, y + 1, mix(hex_colour("#0C1220"), hex_colour("#182339"), (y / (h - 1)) ** 1.3))
    c.rounded_rect(1, 1, w - 1, h - 1, 6, hex_colour("#3A4E70"))
    c.rounded_rect(2, 2, w - 2, h - 2, 5, hex_colour("#0F1626"))
    for y in range(3, h - 3):  # panel gradient inside the rim
        t = (y / (h - 1)) ** 1.3
        for x in range(3, w - 3):
            c.px[y][x] = mix(hex_colour("#0D1322"), hex_colour("#1A2640"), t)

    # Emblem: a miniature of the equalizer itself, five caps across a yellow 0 dB line.
    ex0, ey0, ew, eh = 16, 24, 70, 70
    c.rounded_rect(ex0, ey0, ex0 + ew, ey0 + eh, 9, hex_colour("#05080E"))
    c.rounded_rect(ex0 + 1, ey0 + 1, ex0 + ew - 1, ey0 + eh - 1, 8, hex_colour("#141E32"))
    mid = ey0 + eh / 2 + 0.5  # on a pixel row's centre, so the 1-pixel line stays crisp
    c.strokes([(ex0 + 6, mid, ex0 + ew - 6, mid)], 1.0, lambda x, y: hex_colour("#FFFF00"))
    heights = (-13, -20, -4, 14, 6)
    xs = [ex0 + 11 + i * 12 for i in range(5)]
    points = [(x, mid + dy) for x, dy in zip(xs, heights)]
    curve = []
    for k in range(4):  # a Catmull-Rom response through the caps
        p0, p1, p2, p3 = (points[max(k - 1, 0)], points[k], points[k + 1], points[min(k + 2, 4)])
        for i in range(12):
            t = i / 12
            curve.append(tuple(0.5 * (2 * b + (-a + c_) * t + (2 * a - 5 * b + 4 * c_ - d) * t * t +
                                      (-a + 3 * b - 3 * c_ + d) * t ** 3)
                               for a, b, c_, d in zip(p0, p1, p2, p3)))
    curve.append(points[-1])
    c.strokes([(a[0], a[1], b[0], b[1]) for a, b in zip(curve, curve[1:])], 1.6,
              lambda x, y: hex_colour("#3CE66E"))
    for x, dy in zip(xs, heights):
        c.rounded_rect(x - 5, mid + dy - 3, x + 5, mid + dy + 3, 1.2, hex_colour("#05080B"))
        c.rounded_rect(x - 4, mid + dy - 2, x + 4, mid + dy + 2, 0.8, hex_colour("#DCE2EA"))
        c.rect(int(x - 3), int(round(mid + dy)), int(x + 3), int(round(mid + dy)) + 1, hex_colour("#FF4A1C"))

    # Wordmark and product line, right of the emblem.
    left = 102
    cap, stroke = 24, 3.4
    maker, right = text_segments("MIROVANE", 0, 0, cap, stroke, 4.6)
    scale = (w - 16 - left) / right
    cap, stroke = cap * scale, stroke * scale
    maker, right = text_segments("MIROVANE", left, 31, cap, stroke, 4.6 * scale)
    silver_top, silver_bottom = hex_colour("#FFFFFF"), hex_colour("#A9B8CC")
    c.strokes(maker, stroke, lambda x, y: mix(silver_top, silver_bottom, min(max((y - 31) / cap, 0), 1)))

    rule_y = 31 + cap + 9
    c.strokes([(left, rule_y, right, rule_y)], 1.0, lambda x, y: mix(hex_colour("#FFFF00"), hex_colour("#3CE66E"),
                                                                     (x - left) / (right - left)))
    product = "VANTOR EQUALIZER"
    pcap, pstroke = 9.0, 1.45
    tracking = 2.2
    pw = text_width(product, pcap, pstroke, tracking)
    tracking += (right - left - pw) / (len(product) - 1)
    segments, _ = text_segments(product, left, rule_y + 7, pcap, pstroke, tracking)
    c.strokes(segments, pstroke, lambda x, y: hex_colour("#5CF08A"))
    return c


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    for name, draw in (("background.bmp", background), ("knob.bmp", knob), ("logo.bmp", logo)):
        write_bmp(os.path.join(out, name), draw())


if __name__ == "__main__":
    main()

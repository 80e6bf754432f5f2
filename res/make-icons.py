#!/usr/bin/env python3
"""Draws Kikrik's icon: a red alarm clock seen from the front, with a red bell on top, a red
round case on two small feet, a white dial with black hour marks, black hands at about ten
past ten and a magenta second hand.

The 32 x 32 image uses the 16 standard VGA colours with a 1-bit transparency mask; larger
sizes are anti-aliased renderings of the same drawing for high-density screens and the icon
theme. Run it from anywhere; it rewrites the files in res/icons. Needs only Python 3.
"""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")

VGA16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
RED, MAROON, WHITE, BLACK, MAGENTA, GRAY = (
    (0xFF, 0, 0), (0x80, 0, 0), (0xFF, 0xFF, 0xFF), (0, 0, 0), (0xFF, 0, 0xFF), (0x80, 0x80, 0x80))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def colour_at(x, y):
    """Colour of the drawing at a point in the 32-unit design square, or None (transparent).
    Later shapes lie on top of earlier ones."""
    cx, cy = 16.0, 17.5
    r = math.hypot(x - cx, y - cy)
    c = None
    # Feet, slanting outwards below the case.
    for fx in (-1, 1):
        if seg_dist(x, y, cx + fx * 7.0, cy + 9.0, cx + fx * 10.5, 30.5) <= 1.4:
            c = MAROON
    # The bell: a dome above the case, with a knob on top.
    if y <= 7.5 and math.hypot((x - cx) / 8.5, (y - 7.5) / 5.0) <= 1.0:
        c = RED
    if math.hypot(x - cx, y - 1.8) <= 1.6:
        c = MAROON
    # The case and its darker rim.
    if r <= 12.5:
        c = MAROON if r > 11.6 else RED
    # The dial.
    if r <= 9.6:
        c = WHITE
        # Hour marks: longer at 12, 3, 6 and 9.
        for h in range(12):
            a = math.radians(h * 30)
            inner = 7.0 if h % 3 == 0 else 8.0
            ax, ay = cx + inner * math.sin(a), cy - inner * math.cos(a)
            bx, by = cx + 9.0 * math.sin(a), cy - 9.0 * math.cos(a)
            if seg_dist(x, y, ax, ay, bx, by) <= 0.6:
                c = BLACK
        # Ten past ten: the hour hand just past 10, the minute hand on 2.
        for angle, length, width in ((-55, 5.0, 0.9), (60, 7.6, 0.7)):
            a = math.radians(angle)
            tip = (cx + length * math.sin(a), cy - length * math.cos(a))
            if seg_dist(x, y, cx, cy, *tip) <= width:
                c = BLACK
        a = math.radians(200)
        if seg_dist(x, y, cx - 1.5 * math.sin(a), cy + 1.5 * math.cos(a),
                    cx + 8.2 * math.sin(a), cy - 8.2 * math.cos(a)) <= 0.45:
            c = MAGENTA
        if r <= 1.0:
            c = BLACK
    return c


def render(size, samples):
    """RGBA rows; each pixel averages samples x samples points of the drawing."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 32.0 / size
                    y = (py + (sy + 0.5) / samples) * 32.0 / size
                    c = colour_at(x, y)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = samples * samples
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                            round(acc[2] / acc[3]), round(255 * acc[3] / n)))
        rows.append(row)
    return rows


def nearest_vga(c):
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(VGA16[i], c)))


def write_png(path, rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    os.makedirs(HERE, exist_ok=True)
    # 32 x 32 in 16 colours with a mask: every pixel is a palette colour or transparent.
    small = [[(*VGA16[nearest_vga(px[:3])], 255) if px[3] >= 128 else (0, 0, 0, 0) for px in row]
             for row in render(32, 4)]
    write_png(os.path.join(HERE, "kikrik-32.png"), small)
    for size in (48, 64, 128, 256):
        write_png(os.path.join(HERE, "kikrik-%d.png" % size), render(size, 3))


if __name__ == "__main__":
    main()

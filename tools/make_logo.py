#!/usr/bin/env python3
"""Writes the editor's logo, resources/tavix_logo.png: 100 x 118 RGBA pixels.

The mark is three arrowheads flying in a V inside a ring: a small flock. Each pixel is sampled
4 x 4 times for smooth edges. The output is deterministic; run it again only to change the mark.

    python3 tools/make_logo.py resources/tavix_logo.png
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 100, 118
SAMPLES = 4


def inside_polygon(x, y, points):
    """Nonzero winding test."""
    winding = 0
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        if y0 <= y < y1 or y1 <= y < y0:
            t = (y - y0) / (y1 - y0)
            if x < x0 + t * (x1 - x0):
                winding += 1 if y1 > y0 else -1
    return winding != 0


def arrowhead(cx, cy, size, angle):
    """A notched arrowhead (a boid) centred at (cx, cy), pointing along `angle` (radians, 0 = up)."""
    shape = [(0.0, -1.0), (0.62, 0.78), (0.0, 0.38), (-0.62, 0.78)]
    s, c = math.sin(angle), math.cos(angle)
    return [(cx + size * (px * c - py * s), cy + size * (px * s + py * c)) for px, py in shape]


RING_CX, RING_CY = 50.0, 62.0
RING_OUTER, RING_INNER = 46.0, 40.5
BOIDS = [
    (arrowhead(50.0, 44.0, 17.0, 0.0), (255, 255, 255)),
    (arrowhead(30.0, 72.0, 12.0, -0.18), (255, 232, 208)),
    (arrowhead(70.0, 72.0, 12.0, 0.18), (255, 232, 208)),
]
RING_COLOUR = (255, 255, 255)
RING_ALPHA = 0.55
# A gap in the ring above the lead boid, so the flock flies out of it.
GAP_HALF_ANGLE = math.radians(24.0)


def in_ring(x, y):
    dx, dy = x - RING_CX, y - RING_CY
    r = math.hypot(dx, dy)
    if not RING_INNER <= r <= RING_OUTER:
        return False
    # Angle from straight up, in either direction.
    return abs(math.atan2(dx, -dy)) > GAP_HALF_ANGLE


def pixel(px, py):
    """Premultiplied accumulation over the sub-samples, returned as straight RGBA bytes."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            colour, alpha = None, 0.0
            for points, boid_colour in BOIDS:
                if inside_polygon(x, y, points):
                    colour, alpha = boid_colour, 1.0
                    break
            if colour is None and in_ring(x, y):
                colour, alpha = RING_COLOUR, RING_ALPHA
            if colour is not None:
                for i in range(3):
                    acc[i] += colour[i] * alpha
                acc[3] += alpha
    n = SAMPLES * SAMPLES
    a = acc[3] / n
    if a <= 0.0:
        return (0, 0, 0, 0)
    return tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(a * 255)),)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tavix_logo.png"
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # filter: none
        for x in range(WIDTH):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
           png_chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()

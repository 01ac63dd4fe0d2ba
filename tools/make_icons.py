#!/usr/bin/env python3
"""Draws the program's icon (a download arrow over three segment bars on a rounded square) as
PNG files icons/<N>x<N>.png. Standard library only; run it again after changing the drawing."""
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4
TOP = (16, 185, 129)     # emerald
BOTTOM = (14, 116, 190)  # deep sky blue
WHITE = (255, 255, 255)


def inside_rounded_square(x, y, radius):
    # Unit square [0,1]^2 with rounded corners.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


ARROW = [(0.42, 0.16), (0.58, 0.16), (0.58, 0.42), (0.72, 0.42), (0.50, 0.64),
         (0.28, 0.42), (0.42, 0.42)]
BARS = [(0.22, 0.72, 0.34, 0.82), (0.40, 0.72, 0.60, 0.82), (0.66, 0.72, 0.78, 0.82)]


def sample(x, y):
    """RGBA of the drawing at unit coordinates."""
    if not inside_rounded_square(x, y, 0.22):
        return (0, 0, 0, 0)
    if inside_polygon(x, y, ARROW) or any(a <= x <= c and b <= y <= d for a, b, c, d in BARS):
        return WHITE + (255,)
    t = y
    return tuple(round(TOP[k] * (1 - t) + BOTTOM[k] * t) for k in range(3)) + (255,)


def render(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                              round(acc[2] / acc[3]), round(alpha)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        with open(os.path.join(out, f"{size}x{size}.png"), "wb") as f:
            f.write(png(size, render(size)))


if __name__ == "__main__":
    main()

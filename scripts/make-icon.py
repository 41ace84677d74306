#!/usr/bin/env python3
"""Draws orvane's icon (a dark page with typed lime lines and a cursor) and writes it as
packaging/orvane.png (64x64, for the desktop) and src/backend/sdl/WindowIcon.h (32x32, for
the window). Run again after changing the drawing; both files are kept in the repository."""
import os
import struct
import zlib

SIZE = 64
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def draw():
    px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    r = 10  # corner radius of the page
    for y in range(SIZE):
        for x in range(SIZE):
            cx = min(max(x, r), SIZE - 1 - r)
            cy = min(max(y, r), SIZE - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                edge = (x - cx) ** 2 + (y - cy) ** 2 > (r - 3) ** 2 or x < 3 or y < 3 or x > SIZE - 4 or y > SIZE - 4
                px[y][x] = (40, 44, 52, 255) if edge else (12, 14, 18, 255)
    lime = (40, 230, 60, 255)
    # Three typed lines of different lengths, and the cursor after the last one.
    for row, length in ((14, 40), (26, 34), (38, 22)):
        for y in range(row, row + 5):
            for x in range(11, 11 + length):
                if (x - 11) % 7 < 5:  # letters with gaps between them
                    px[y][x] = lime
    for y in range(36, 46):
        for x in range(36, 39):
            px[y][x] = (250, 250, 250, 255)
    return px


def png(px, size):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def half(px):
    out = []
    for y in range(0, SIZE, 2):
        row = []
        for x in range(0, SIZE, 2):
            quad = [px[y][x], px[y][x + 1], px[y + 1][x], px[y + 1][x + 1]]
            row.append(tuple(sum(p[i] for p in quad) // 4 for i in range(4)))
        out.append(row)
    return out


def main():
    px = draw()
    with open(os.path.join(ROOT, "packaging", "orvane.png"), "wb") as f:
        f.write(png(px, SIZE))
    small = half(px)
    words = ["0x%08X" % ((a << 24) | (r << 16) | (g << 8) | b) for row in small for (r, g, b, a) in row]
    lines = [", ".join(words[i:i + 8]) + "," for i in range(0, len(words), 8)]
    with open(os.path.join(ROOT, "src", "backend", "sdl", "WindowIcon.h"), "w") as f:
        f.write("// The window's icon, 32x32 pixels 0xAARRGGBB. Written by scripts/make-icon.py.\n")
        f.write("#pragma once\n#include <cstdint>\n\nnamespace orv {\n\n")
        f.write("constexpr int kWindowIconSize = 32;\nconstexpr uint32_t kWindowIcon[32 * 32] = {\n")
        f.write("\n".join("    " + l for l in lines))
        f.write("\n};\n\n}  // namespace orv\n")


if __name__ == "__main__":
    main()

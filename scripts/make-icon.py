#!/usr/bin/env python3
"""Draws orvane's icon (a dark page with typed lime lines and a cursor) and writes it as
packaging/orvane.png (64x64, for the desktop), packaging/icons/orvane-N.png (the other sizes
the desktop's icon theme asks for) and src/backend/sdl/WindowIcon.h (32x32, for the window).
Run again after changing the drawing; all of them are kept in the repository."""
import os
import struct
import zlib

SIZE = 64
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def draw(scale=1):
    """The icon drawn at 64 * scale pixels a side."""
    size = SIZE * scale
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    r = 10 * scale  # corner radius of the page
    for y in range(size):
        for x in range(size):
            cx = min(max(x, r), size - 1 - r)
            cy = min(max(y, r), size - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                b = 3 * scale
                edge = ((x - cx) ** 2 + (y - cy) ** 2 > (r - b) ** 2 or x < b or y < b or x > size - 1 - b or
                        y > size - 1 - b)
                px[y][x] = (40, 44, 52, 255) if edge else (12, 14, 18, 255)
    lime = (40, 230, 60, 255)
    # Three typed lines of different lengths, and the cursor after the last one.
    for row, length in ((14, 40), (26, 34), (38, 22)):
        for y in range(row * scale, (row + 5) * scale):
            for x in range(11 * scale, (11 + length) * scale):
                if (x // scale - 11) % 7 < 5:  # letters with gaps between them
                    px[y][x] = lime
    for y in range(36 * scale, 46 * scale):
        for x in range(36 * scale, 39 * scale):
            px[y][x] = (250, 250, 250, 255)
    return px


def png(px, size):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def shrink(px, factor):
    """Each factor x factor square of pixels made one, their mean."""
    size = len(px) // factor
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            square = [px[y * factor + j][x * factor + i] for j in range(factor) for i in range(factor)]
            row.append(tuple(sum(p[k] for p in square) // len(square) for k in range(4)))
        out.append(row)
    return out


# The other sizes: (side, drawn at 64 * scale, then shrunk by factor).
OTHER_SIZES = ((16, 1, 4), (32, 1, 2), (48, 3, 4), (128, 2, 1), (256, 4, 1))


def main():
    px = draw()
    with open(os.path.join(ROOT, "packaging", "orvane.png"), "wb") as f:
        f.write(png(px, SIZE))
    os.makedirs(os.path.join(ROOT, "packaging", "icons"), exist_ok=True)
    for side, scale, factor in OTHER_SIZES:
        with open(os.path.join(ROOT, "packaging", "icons", "orvane-%d.png" % side), "wb") as f:
            f.write(png(shrink(draw(scale), factor), side))
    small = shrink(px, 2)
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

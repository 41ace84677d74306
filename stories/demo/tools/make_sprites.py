#!/usr/bin/env python3
"""Rebuilds the garden scene of the demo story: its script and its pictures.

    python3 make_sprites.py            the script and every picture
    python3 make_sprites.py scripts    the script only (no ImageMagick needed)

The scene is entered from apex.txt by one guarded jump line (written by make_demo.py) and
returns with rt. It shows the picture formats the player reads side by side: a JPEG
background, a Windows metafile (lantern.wmf) and an enhanced metafile (bench.emf) written
record by record here, a bitmap sprite whose bottom-left colour is left out (cat.bmp) and
an icon sprite with its own transparency (owl.ico). The sprites stay hidden until the
pointer passes over them; clicking one continues at the marker that names it and the
number of times it was clicked.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STORY = os.path.dirname(HERE)

# The text window lies along the bottom of the screen, clear of the Next prompt below it;
# everything to be found lies above it.
GARDEN_RECT = (40, 540, 944, 176)
# Nothing is placed over a sprite: a shown picture takes the pointer's moves for itself, so a
# sprite beneath one could never be found.
CAT = ("cat", 380, 446)     # in the grass by the bench
OWL = ("owl", 842, 150)     # in the apple tree
LANTERN_AT = (600, 250)
BENCH_AT = (150, 400)

SIZE = 12
RU = "{ta %d 'White' 'Black' '' ''}" % SIZE
EN = "{ta %d 'MedGray' 'Black' '' 'i'}" % SIZE
HEAD = "{ta %d 'White' 'Black' '' 'b'}" % SIZE
HINT = "{ta %d 'Lime' 'Black' '' ''}" % SIZE


def wt(rect):
    return "{wt %d %d %d %d}" % rect


# pi reads its X two characters after the file name: stored scripts keep two blanks there.
GARDEN = [
    # The guard in apex.txt skips the jump once this variable is 1.
    "{vr 'gardenSeen'}{eq 'gardenSeen' 1}" + wt(GARDEN_RECT) + "{bk 'garden.jpg'}{tb 'Black'}"
    + HEAD + "Сад у маяка#",
    EN + "The Lighthouse Garden##",
    "{pi 'lantern.wmf'  %d %d}{pi 'bench.emf'  %d %d}" % (LANTERN_AT + BENCH_AT)
    + "{sp 'cat.bmp' '%s' %d %d}{sp 'owl.ico' '%s' %d %d}" % (CAT + OWL),
    RU + "Перед записью в журнал Пётр Ильич обходит сад. В темноте кто-то прячется: "
    "проведите указателем по саду, а найдя, щёлкните.#",
    EN + "Before writing the log, Pyotr Ilyich walks round the garden. Someone is hiding "
    "in the dark: move the pointer over the garden and click what you find.{br}",
    # Each marker names a sprite and the count of its clicks.
    "{as 'owl' 1}{tb 'Black'}" + RU + "Сова на старой яблоне: «Уху!» Но смотритель ищет "
    "не её.#",
    EN + "An owl in the old apple tree: \"Hoo!\" But the keeper is looking for someone "
    "else.{br}",
    "{as 'cat' 1}{tb 'Black'}" + RU + "У скамейки в траве блестят два зелёных глаза. Уголёк! "
    "Щёлкните ещё раз, чтобы позвать его.#",
    EN + "Two green eyes shine in the grass by the bench. Ember! Click him once more to call him.{br}",
    "{as 'cat' 2}{tb 'Black'}" + RU + "Уголёк потягивается и идёт за хозяином к маяку.#",
    EN + "Ember stretches and follows his master back to the lighthouse.#",
    HINT + "Дальше: Enter. Next: Enter.{st}",
    # A run on a script's last line stops after its first command: the return stands alone.
    "{fr 0}",
    "{rt}",
]


def write_script(name, lines):
    path = os.path.join(STORY, "script", name)
    data = "\r\n".join(lines) + "\r\n"
    with open(path, "wb") as f:
        f.write(data.encode("cp1251"))


# ---------------------------------------------------------------------------------------
# Metafiles, written record by record.
# ---------------------------------------------------------------------------------------

def colorref(rgb):
    """0xRRGGBB as the metafiles store a colour: red, green, blue, zero."""
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)


def wmf_record(function, *words):
    return struct.pack("<IH", 3 + len(words), function) + b"".join(struct.pack("<H", w & 0xFFFF) for w in words)


def placeable_wmf(width, height, records, objects, inch=96):
    body = b"".join(records) + wmf_record(0x0000)
    biggest = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, objects, biggest, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, inch, 0)
    checksum = 0
    for i in range(10):
        checksum ^= struct.unpack_from("<H", placeable, i * 2)[0]
    return placeable + struct.pack("<H", checksum) + header + body


def make_lantern(path):
    """A garden lantern on its post, 80 x 200 pixels: post, lamp, glass and glow."""
    w, h = 80, 200
    brushes = [0x2a2a33, 0x45454f, 0xffd27a, 0xfff3c4]
    recs = [wmf_record(0x020B, 0, 0), wmf_record(0x020C, h, w)]
    recs.append(wmf_record(0x02FA, 5, 0, 0, 0, 0))  # object 0: the null pen
    for c in brushes:  # objects 1..4: solid brushes
        cr = colorref(c)
        recs.append(wmf_record(0x02FC, 0, cr & 0xFFFF, cr >> 16, 0))
    recs.append(wmf_record(0x012D, 0))

    def brush(i):
        recs.append(wmf_record(0x012D, 1 + i))

    def rect(l, t, r, b):
        recs.append(wmf_record(0x041B, b, r, t, l))

    def polygon(*pts):
        recs.append(wmf_record(0x0324, len(pts), *[v for p in pts for v in p]))

    brush(3)
    polygon((40, 6), (63, 15), (72, 38), (63, 61), (40, 70), (17, 61), (8, 38), (17, 15))  # the glow
    brush(0)
    rect(36, 62, 44, 192)          # the post
    rect(26, 188, 54, 200)         # its foot
    polygon((22, 24), (58, 24), (52, 16), (28, 16))  # the roof
    brush(1)
    rect(24, 24, 56, 30)
    rect(26, 54, 54, 62)
    brush(2)
    rect(28, 30, 52, 54)           # the glass, lit
    return placeable_wmf(w, h, recs, 1 + len(brushes))


def emf_record(kind, *words):
    return struct.pack("<II", kind, 8 + 4 * len(words)) + b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in words)


def make_bench(path_unused=None):
    """A wooden bench, 200 x 90 pixels: back slats, seat and legs."""
    w, h = 200, 90
    brushes = [0x5b3a22, 0x7a4e2d, 0x2b1b10]
    recs = []
    for i, c in enumerate(brushes):
        recs.append(emf_record(39, 1 + i, 0, colorref(c), 0))  # EMR_CREATEBRUSHINDIRECT
    recs.append(emf_record(37, 0x80000008))                    # the stock null pen

    def brush(i):
        recs.append(emf_record(37, 1 + i))

    def rect(l, t, r, b):
        recs.append(emf_record(43, l, t, r, b))

    brush(2)
    for x in (14, 180):
        rect(x, 40, x + 8, 90)          # legs
    brush(0)
    for y in (0, 14, 28):
        rect(6, y, 194, y + 9)          # back slats
    brush(1)
    rect(0, 46, 200, 58)                # the seat
    recs.append(emf_record(14, 0, 16, 20))  # EMR_EOF
    body = b"".join(recs)
    frame_w, frame_h = round(w * 2540 / 96), round(h * 2540 / 96)
    header = struct.pack("<II4i4iIIIIHHIIIiiii", 1, 88, 0, 0, w - 1, h - 1, 0, 0, frame_w, frame_h,
                         0x464D4520, 0x10000, 88 + len(body), len(recs) + 1, 1 + len(brushes), 0,
                         0, 0, 0, 1024, 768, 271, 203)
    return header + body


# ---------------------------------------------------------------------------------------
# Raster pictures, drawn with ImageMagick.
# ---------------------------------------------------------------------------------------

def convert(*args):
    subprocess.run(["convert", *args], check=True)


def make_garden(path):
    convert("-size", "1024x560", "gradient:#0b1026-#1d2a3a",
            "-size", "1024x208", "xc:#0e1512", "-append",
            # the lawn and the path
            "-draw", "fill '#16261b' polygon 0,430 1024,400 1024,768 0,768",
            "-draw", "fill '#2b2a24' polygon 470,768 560,768 540,420 510,420",
            # the apple tree the owl sits in, and bushes
            "-draw", "fill '#2c2016' rectangle 868,200 886,430",
            "-draw", "fill '#1b3322' ellipse 876,170 110,90 0,360",
            "-draw", "fill '#18301f' ellipse 120,430 90,40 0,360",
            "-draw", "fill '#18301f' ellipse 420,420 70,34 0,360",
            # the moon and a few stars
            "-draw", "fill '#f2ecd0' circle 160,90 160,120",
            "-draw", "fill '#cfd8ff' point 300,60 point 420,40 point 610,80 point 700,30 point 960,60",
            "-quality", "88", path)


def make_cat(path):
    # Drawn without smoothing on magenta, the colour the bottom-left pixel leaves out.
    convert("-size", "64x40", "xc:#ff00ff", "+antialias",
            "-draw", "fill '#101014' ellipse 32,28 26,12 0,360",
            "-draw", "fill '#101014' circle 14,16 14,26",
            "-draw", "fill '#101014' polygon 4,10 8,0 12,8",
            "-draw", "fill '#101014' polygon 16,8 20,0 24,10",
            "-draw", "fill '#62ff5a' rectangle 8,14 10,16",
            "-draw", "fill '#62ff5a' rectangle 17,14 19,16",
            "-type", "TrueColor", "BMP3:" + path)


def make_owl(path):
    # An icon keeps its own transparency: everything outside the owl is clear.
    convert("-size", "48x48", "xc:none",
            "-draw", "fill '#6b5a44' ellipse 24,28 16,19 0,360",
            "-draw", "fill '#6b5a44' polygon 10,12 16,4 20,14",
            "-draw", "fill '#6b5a44' polygon 28,14 32,4 38,12",
            "-draw", "fill '#f4e6b0' circle 18,22 18,28",
            "-draw", "fill '#f4e6b0' circle 30,22 30,28",
            "-draw", "fill '#101010' circle 18,22 18,25",
            "-draw", "fill '#101010' circle 30,22 30,25",
            "-draw", "fill '#e0a030' polygon 22,28 26,28 24,33",
            "-define", "icon:auto-resize=48", path)


def make_pictures():
    graph = os.path.join(STORY, "graph")
    os.makedirs(graph, exist_ok=True)
    with open(os.path.join(graph, "lantern.wmf"), "wb") as f:
        f.write(make_lantern(None))
    with open(os.path.join(graph, "bench.emf"), "wb") as f:
        f.write(make_bench())
    make_garden(os.path.join(graph, "garden.jpg"))
    make_cat(os.path.join(graph, "cat.bmp"))
    make_owl(os.path.join(graph, "owl.ico"))


def main():
    write_script("garden.txt", GARDEN)
    if len(sys.argv) > 1 and sys.argv[1] == "scripts":
        return
    make_pictures()


if __name__ == "__main__":
    main()

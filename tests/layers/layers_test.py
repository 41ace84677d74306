#!/usr/bin/env python3
"""The layers of src/ depend downwards only, whatever spelling an include uses.

    app  ->  authoring  ->  harness, reader  ->  player (shell, script, typewriter, menus,
    media)  ->  toolkit  ->  backend

- no file includes a header of a layer above its own, nor of a room beside it: the harness
  and the reader's comforts know nothing of each other (the player's folders are one room);
- only the rooms above the player pick a back end: the toolkit and the player include no
  backend/sdl or backend/headless header;
- SDL, Xlib, xcb, the mixer and the picture libraries' headers stay inside backend/.

Run as `layers_test.py SRC_DIR`; `layers_test.py --self-test` shows that each kind of breach,
in each spelling, is caught."""
import os
import re
import sys
import tempfile

RANK = {"backend": 0, "toolkit": 1, "shell": 2, "script": 2, "typewriter": 2, "menus": 2, "media": 2,
        "harness": 3, "reader": 3, "authoring": 4, "app": 5}
PLAYER = {"shell", "script", "typewriter", "menus", "media"}
PICKED_BY_APP = ("backend/sdl/", "backend/headless/")
# System headers that only the back ends and the renderer may see.
MACHINE_HEADERS = re.compile(
    r"^(SDL[^/]*\.h|SDL2/.*|X11/.*|xcb/.*|libwmf/.*|emf2svg\.h|jpeglib\.h|ft2build\.h|freetype/.*|"
    r"fontconfig/.*|librsvg/.*|gtk.*|glib.*|unzip\.h|zip\.h|minizip/.*)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])\s*([^>"]+?)\s*[>"]')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp")


def layer_of(rel):
    top = rel.split("/", 1)[0]
    return top if top in RANK else None


def breaches(src):
    found = []
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            mine = layer_of(rel)
            if mine is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.group(1), m.group(2).replace("\\", "/")
                    where = f"{rel}:{number}: {line.strip()}"
                    if MACHINE_HEADERS.match(target) and mine != "backend":
                        found.append(f"{where}: a machine library's header outside the back ends")
                        continue
                    # Our own headers, named from src/ or relative to the including file.
                    candidates = [target]
                    if kind == '"':
                        candidates.append(os.path.normpath(os.path.join(os.path.dirname(rel), target)).replace(os.sep, "/"))
                    for c in candidates:
                        theirs = layer_of(c)
                        if theirs is None or not os.path.exists(os.path.join(src, c)):
                            continue
                        if RANK[theirs] > RANK[mine]:
                            found.append(f"{where}: {mine} reaches up into {theirs}")
                        elif RANK[theirs] == RANK[mine] and theirs != mine and not {mine, theirs} <= PLAYER:
                            found.append(f"{where}: {mine} reaches across into {theirs}")
                        elif RANK[mine] <= RANK["shell"] and mine != "backend" and c.startswith(PICKED_BY_APP):
                            found.append(f"{where}: only the program's entry picks a back end")
                        break
    return found


def self_test():
    tree = {
        "backend/Backend.h": "",
        "backend/sdl/SdlBackend.h": "",
        "backend/render/Raster.h": "",
        "toolkit/Controls.h": '#include "backend/render/Raster.h"\n',
        "shell/Unit1.h": '#include "toolkit/Controls.h"\n',
        "reader/Reader.h": '#include "shell/Unit1.h"\n#include "backend/sdl/SdlBackend.h"\n',
        "harness/Replay.h": '#include "shell/Unit1.h"\n',
        "authoring/explore.h": '#include "harness/Replay.h"\n',
        "app/main.cpp": '#include "reader/Reader.h"\n#include "authoring/explore.h"\n',
        "script/State.h": '#include "menus/Menus.h"\n',
        "menus/Menus.h": "",
    }
    bad = [
        ("media/a.cpp", "#include <SDL.h>"),
        ("media/a.cpp", "#include <SDL2/SDL.h>"),
        ("media/a.cpp", "#  include <SDL_mixer.h>"),
        ("toolkit/a.cpp", "#include <X11/Xlib.h>"),
        ("script/a.cpp", '#include "reader/Reader.h"'),
        ("script/a.cpp", '#include "../reader/Reader.h"'),
        ("harness/a.cpp", '#include "reader/Reader.h"'),
        ("reader/a.cpp", '#include "../harness/Replay.h"'),
        ("harness/a.cpp", '#include "authoring/explore.h"'),
        ("authoring/a.cpp", '#include "app/main.cpp"'),
        ("reader/a.cpp", "#include <SDL2/SDL_mixer.h>"),
        ("toolkit/a.cpp", '#include "shell/Unit1.h"'),
        ("shell/a.cpp", '#include "backend/sdl/SdlBackend.h"'),
        ("shell/a.cpp", '#include "../backend/sdl/SdlBackend.h"'),
        ("backend/render/a.cpp", '#include "toolkit/Controls.h"'),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        def write(rel, text):
            os.makedirs(os.path.dirname(os.path.join(tmp, rel)), exist_ok=True)
            with open(os.path.join(tmp, rel), "w") as f:
                f.write(text)
        for rel, text in tree.items():
            write(rel, text)
        if breaches(tmp):
            print("self-test: a sound tree was found at fault:", breaches(tmp))
            failures += 1
        for rel, line in bad:
            write(rel, line + "\n")
            if not breaches(tmp):
                print(f"self-test: not caught: {rel}: {line}")
                failures += 1
            os.remove(os.path.join(tmp, rel))
    return failures


def main():
    if sys.argv[1:] == ["--self-test"]:
        failures = self_test()
        print("layers self-test:", "ok" if not failures else f"{failures} not caught")
        return 1 if failures else 0
    found = breaches(sys.argv[1])
    for f in found:
        print(f)
    print(f"layers: {len(found)} breach(es)" if found else "layers: every include points down")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A hidden sprite in a real X window: the pointer moved over it with xdotool reveals it,
moving away hides it again, and a click on it while the story waits for it continues the
story. Run at the story's own size and scaled, so that the pointer goes through the mapping
from the X screen to the story screen.

    sprite_window_test.py ORVANE_BINARY
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_test import LIME, Screen  # noqa: E402

STORY = os.path.join(HERE, "sprites")
RED = lambda r, g, b: r > 180 and g < 80 and b < 80
# The sprite's place in story coordinates (100 x 80 at 400, 200), and a point inside it.
SPRITE = (400, 200, 100, 80)
INSIDE = (450, 240)


def run_at(width, height, orvane, failures, passes):
    label = "%dx%d" % (width, height)
    screen = Screen(width, height)
    log = tempfile.TemporaryFile()
    app = subprocess.Popen([orvane, STORY], env=screen.env, stdout=log, stderr=log)

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + "[%s] %s" % (label, what))
        (passes if ok else failures).append("[%s] %s" % (label, what))
        return ok

    def wait_for(condition, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            raw = screen.shot()
            if condition(raw):
                return raw
            time.sleep(0.05)
        return None

    def move(x, y):
        sx, sy = screen.to_screen(x, y)
        screen.xdotool("mousemove", "--sync", str(sx), str(sy))

    red = lambda raw: screen.count(raw, RED, *SPRITE)
    # Most of the sprite's 8000 pixels, scaled or not.
    shown = lambda raw: red(raw) > 3000
    hidden = lambda raw: red(raw) == 0
    typed = lambda raw: screen.count(raw, LIME, 0, 568, 1024, 200) > 200
    try:
        screen.xdotool("search", "--sync", "--onlyvisible", "--name", "Orvane")
        move(50, 50)
        time.sleep(0.5)  # the story places the sprite and waits for it
        check(hidden(screen.shot()), "the sprite is hidden until the pointer finds it")
        move(*INSIDE)
        check(wait_for(shown, 5) is not None, "moving the pointer over the sprite shows it")
        move(50, 50)
        check(wait_for(hidden, 5) is not None, "moving the pointer elsewhere hides it again")
        move(*INSIDE)
        check(wait_for(shown, 5) is not None, "it shows again under the pointer")
        sx, sy = screen.to_screen(*INSIDE)
        screen.xdotool("mousemove", "--sync", str(sx), str(sy), "click", "1")
        check(wait_for(typed, 5) is not None, "a click on the sprite continues the story at its marker")
        log.seek(0)
        output = log.read().decode(errors="replace")
        check("error" not in output.lower(), "no error reported" + (": " + output if output else ""))
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        screen.close()


def main():
    orvane = os.path.abspath(sys.argv[1])
    failures, passes = [], []
    for width, height in [(1024, 768), (1280, 1024)]:
        try:
            run_at(width, height, orvane, failures, passes)
        except (subprocess.CalledProcessError, RuntimeError, IndexError) as e:
            failures.append("[%dx%d] could not drive the window: %s" % (width, height, e))
            print("FAIL " + failures[-1])
    print("%d passed, %d failed" % (len(passes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The real program in a real X window: started under Xvfb, driven with real key and click
events (xdotool), checked from screenshots of the X screen. It runs at three screen sizes so
that the scaled picture and the mouse mapping are checked at 1x, 2x and 1.25x (letterboxed).

    window_test.py ORVANE_BINARY
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STORY = os.path.join(HERE, "story")
# A label that leads to a choice menu, whose second item shows the text window.
LABELS_STORY = os.path.join(HERE, "labels")
# Colours as seen after scaling: a smoothed picture (at 1.25x) blends the edges of glyphs.
LIME = lambda r, g, b: g > 180 and r < 90 and b < 90
RED = lambda r, g, b: r > 180 and g < 90 and b < 90
BLACK = lambda r, g, b: r < 70 and g < 70 and b < 70
WHITE = lambda r, g, b: r > 190 and g > 190 and b > 190


class Screen:
    """One Xvfb server of a given size, and the story screen's place on it."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
             "-noreset", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        # The reader's own files (settings, saves) go to a folder of this run, not the home's.
        self.home = tempfile.mkdtemp(prefix="orvane-window-")
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_PICTURES_DIR=os.path.join(self.home, "pictures"))
        # The 1024x768 story screen, scaled to fit and centred.
        scale = min(width / 1024, height / 768)
        self.pic_w, self.pic_h = int(1024 * scale), int(768 * scale)
        self.off_x, self.off_y = (width - self.pic_w) // 2, (height - self.pic_h) // 2

    def to_screen(self, x, y):
        return self.off_x + x * self.pic_w // 1024, self.off_y + y * self.pic_h // 768

    def shot(self):
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                             check=True, stdout=subprocess.PIPE).stdout
        return raw

    def count(self, raw, colour, x, y, w, h):
        """Pixels of a colour in a rectangle given in story coordinates."""
        x0, y0 = self.to_screen(x, y)
        x1, y1 = self.to_screen(x + w, y + h)
        n = 0
        for row in range(y0, y1):
            line = raw[(row * self.width + x0) * 3:(row * self.width + x1) * 3]
            n += sum(1 for i in range(0, len(line), 3) if colour(line[i], line[i + 1], line[i + 2]))
        return n

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.PIPE,
                              text=True).stdout

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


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

    prompt_dark = lambda raw: screen.count(raw, BLACK, 928, 724, 42, 14)
    # The prompt is black text on the story's white main window.
    prompt_shown = lambda raw: prompt_dark(raw) > 10 and screen.count(raw, WHITE, 928, 724, 42, 14) > 100
    lime_on_page = lambda raw: screen.count(raw, LIME, 0, 0, 1024, 200)
    try:
        wid = screen.xdotool("search", "--sync", "--onlyvisible", "--name", "Orvane").split()[0]

        def key(name):
            screen.xdotool("windowfocus", "--sync", wid)
            screen.xdotool("key", "--window", wid, name)

        def click(x, y):
            sx, sy = screen.to_screen(x, y)
            screen.xdotool("mousemove", "--sync", str(sx), str(sy), "click", "1")

        # The fast first page fills up: lime text in the text window, and the prompt (black
        # text on the white main window) at its place.
        raw = wait_for(prompt_shown, 20)
        check(raw is not None, "the Next prompt appears when the first page is full")
        if raw is None:
            return
        full = lime_on_page(raw)
        check(full > 500, "the text window holds lime text (%d px)" % full)

        # A key answers the prompt: it goes away, the page is cleared for the slow second page.
        key("Return")
        raw = wait_for(lambda r: prompt_dark(r) == 0, 5)
        check(raw is not None, "Enter answers the prompt")
        time.sleep(0.3)
        check(lime_on_page(screen.shot()) < full, "the answered page was cleared")

        # A click on the text window while it types pauses it with the prompt ...
        click(500, 100)
        raw = wait_for(prompt_shown, 5)
        check(raw is not None, "a click on the text window pauses typing with the prompt")
        if raw is not None:
            paused = lime_on_page(raw)
            time.sleep(0.5)
            check(lime_on_page(screen.shot()) == paused, "nothing is typed during the pause")
            # ... and Space goes on on the same page.
            key("space")
            check(wait_for(lambda r: prompt_dark(r) == 0, 5) is not None, "Space answers the prompt")
            time.sleep(0.5)
            check(lime_on_page(screen.shot()) > paused, "typing goes on without clearing the page")

        # The window manager's close request (Alt+F4, the close button) ends the program.
        subprocess.run([sys.executable, os.path.join(HERE, "close_window.py"), wid], env=screen.env, check=True)
        try:
            app.wait(5)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
        check(ended, "closing the window ends the program")
        log.seek(0)
        output = log.read().decode(errors="replace")
        check("error" not in output.lower(), "no error reported" + (": " + output if output else ""))
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    try:
        labels_and_menus(screen, orvane, check, wait_for)
    finally:
        screen.close()


def destroyed_from_outside(orvane, failures, passes):
    """Without a window manager to ask first, a window can simply be destroyed by another
    program; the player then ends as on a close: status 0 and no X error."""
    screen = Screen(1024, 768)
    log = tempfile.TemporaryFile()
    app = subprocess.Popen([orvane, STORY], env=screen.env, stdout=log, stderr=log)
    try:
        wid = screen.xdotool("search", "--sync", "--onlyvisible", "--name", "Orvane").split()[0]
        time.sleep(0.5)
        screen.xdotool("windowclose", wid)
        try:
            status = app.wait(5)
        except subprocess.TimeoutExpired:
            status = None
        log.seek(0)
        output = log.read().decode(errors="replace")
        ok = status == 0 and "X Error" not in output
        what = "a window destroyed from outside ends the program cleanly (status %s)" % status
        print(("ok   " if ok else "FAIL ") + what)
        (passes if ok else failures).append(what + ("" if ok else ": " + output))
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        screen.close()


BOX = lambda r, g, b: abs(r - 212) < 6 and abs(g - 208) < 6 and abs(b - 200) < 6


def error_box(orvane, failures, passes):
    """An error report is drawn in the window (no dialog program is needed on a bare X
    server); while it is open, closing the window or SIGTERM still ends the program."""
    for how in ("SIGTERM", "close"):
        screen = Screen(1024, 768)
        story = tempfile.mkdtemp(prefix="orvane-box-")
        os.makedirs(os.path.join(story, "script"))
        os.makedirs(os.path.join(story, "graph"))
        shutil.copy(os.path.join(STORY, "graph", "Menu1.jpg"), os.path.join(story, "graph", "Menu1.jpg"))
        with open(os.path.join(story, "script", "apex.txt"), "w") as f:
            f.write("{ti 'soon'}Text\n")
        log = tempfile.TemporaryFile()
        app = subprocess.Popen([orvane, story], env=screen.env, stdout=log, stderr=log)
        try:
            wid = screen.xdotool("search", "--sync", "--onlyvisible", "--name", "Orvane").split()[0]
            end = time.monotonic() + 10
            shown = False
            while time.monotonic() < end and not shown:
                shown = screen.count(screen.shot(), BOX, 312, 300, 400, 160) > 2000
                time.sleep(0.1)
            what = "the error report is drawn in the window"
            print(("ok   " if shown else "FAIL ") + what)
            (passes if shown else failures).append(what)
            if how == "SIGTERM":
                app.send_signal(signal.SIGTERM)
            else:
                subprocess.run([sys.executable, os.path.join(HERE, "close_window.py"), wid], env=screen.env,
                               check=True)
            try:
                status = app.wait(5)
            except subprocess.TimeoutExpired:
                status = None
            ok = status == 0
            what = "%s ends the program while the error report is open (status %s)" % (how, status)
            print(("ok   " if ok else "FAIL ") + what)
            (passes if ok else failures).append(what)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
            screen.close()
            shutil.rmtree(story, ignore_errors=True)


def labels_and_menus(screen, orvane, check, wait_for):
    """A label changes colour under the pointer and jumps when clicked; a menu item clicked
    through the scaled screen continues the story at its marker."""
    log = tempfile.TemporaryFile()
    app = subprocess.Popen([orvane, LABELS_STORY], env=screen.env, stdout=log, stderr=log)
    label = (100, 100, 150, 34)  # "GO GO GO", 24 points
    item2 = (100, 348, 70, 30)   # "BBBB", the second item of the menu
    page = (234, 190, 688, 60)   # the first lines of the text window
    try:
        screen.xdotool("search", "--sync", "--onlyvisible", "--name", "Orvane")

        def move(x, y, *then):
            sx, sy = screen.to_screen(x, y)
            screen.xdotool("mousemove", "--sync", str(sx), str(sy), *then)

        raw = wait_for(lambda r: screen.count(r, WHITE, *label) > 100, 20)
        check(raw is not None, "the label shows in its normal colour")
        if raw is None:
            return
        move(130, 118)
        raw = wait_for(lambda r: screen.count(r, LIME, *label) > 100, 5)
        check(raw is not None and screen.count(raw, WHITE, *label) < 20, "the label turns lime under the pointer")
        move(600, 720)
        check(wait_for(lambda r: screen.count(r, LIME, *label) < 20, 5) is not None,
              "the label takes its normal colour again when the pointer leaves")
        # The pointer comes back and the label is seen lit before the click: on a loaded machine
        # a move and a click sent together can reach the screen checks before the menu is drawn.
        move(130, 118)
        check(wait_for(lambda r: screen.count(r, LIME, *label) > 100, 15) is not None,
              "the label is lit again before the click")
        screen.xdotool("click", "1")
        raw = wait_for(lambda r: screen.count(r, WHITE, *item2) > 50, 15)
        check(raw is not None, "a click on the label jumps to the menu")
        move(120, 362, "click", "1")
        raw = wait_for(lambda r: screen.count(r, LIME, *page) > 100, 15)
        check(raw is not None and screen.count(raw, RED, *page) == 0,
              "the second item continues the story at its own marker")
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def main():
    orvane = os.path.abspath(sys.argv[1])
    failures, passes = [], []
    for width, height in [(1024, 768), (2048, 1536), (1280, 1024)]:
        try:
            run_at(width, height, orvane, failures, passes)
        except (subprocess.CalledProcessError, RuntimeError, IndexError) as e:
            failures.append("[%dx%d] could not drive the window: %s" % (width, height, e))
            print("FAIL " + failures[-1])
    try:
        destroyed_from_outside(orvane, failures, passes)
    except (subprocess.CalledProcessError, RuntimeError, IndexError) as e:
        failures.append("could not destroy the window: %s" % e)
        print("FAIL " + failures[-1])
    try:
        error_box(orvane, failures, passes)
    except (subprocess.CalledProcessError, RuntimeError, IndexError) as e:
        failures.append("could not drive the error report: %s" % e)
        print("FAIL " + failures[-1])
    print("%d passed, %d failed" % (len(passes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A session recorded in the real window plays back headless to the same state: the program
runs under Xvfb with --record and --dump, is driven with real keys, clicks and pointer moves
(xdotool) and closed; the recorded events file is then replayed headless up to the moment of
the close, and the two dumps are compared.

    record_test.py ORVANE_BINARY
"""
import atexit
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_test import Screen, BLACK, LIME, WHITE  # noqa: E402

STORY = os.path.join(HERE, "record_story")
COMPARED = ["errors", "script", "vars", "jump", "text", "next", "mainWindow", "textWindow", "labels", "menu",
            "images", "spriteState", "sound"]


def main():
    orvane = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="orvane-record-")
    atexit.register(shutil.rmtree, work, True)
    session, real_dump = os.path.join(work, "session.txt"), os.path.join(work, "real.json")
    screen = Screen(1024, 768)
    # The reader's settings and saves stay in this run's own folders, for the session and its replay.
    env = dict(screen.env, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
    log = tempfile.TemporaryFile()
    app = subprocess.Popen([orvane, "--record", session, "--dump", real_dump, STORY], env=env,
                           stdout=log, stderr=log)
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)
        return ok

    def wait_for(condition, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition(screen.shot()):
                return True
            time.sleep(0.05)
        return False

    prompt_shown = lambda raw: screen.count(raw, BLACK, 928, 724, 42, 14) > 10 and \
        screen.count(raw, WHITE, 928, 724, 42, 14) > 100
    page = lambda raw: screen.count(raw, LIME, 0, 0, 1024, 200)

    def answered(before):
        """The page has grown since `before` and waits with the prompt again."""
        return wait_for(lambda raw: page(raw) > before and prompt_shown(raw), 5)

    try:
        wid = screen.xdotool("search", "--sync", "--onlyvisible", "--name", "Orvane").split()[0]
        screen.xdotool("windowfocus", "--sync", wid)
        check(wait_for(prompt_shown, 20), "the first page waits with the Next prompt")
        before = page(screen.shot())
        screen.xdotool("key", "--window", wid, "Return")
        check(answered(before), "Enter answers it and the second page waits")
        # Through the reader's menu with its arrows: the text speed one step up in the settings,
        # then Save, whose Enter must not answer the prompt as well.
        def keys(*names):
            for name in names:
                screen.xdotool("key", "--window", wid, name)
                time.sleep(0.15)
        keys("Escape", "Down", "Down", "Down", "Down", "Return", "Right", "Escape", "Escape")
        before = page(screen.shot())
        keys("Escape", "Down", "Return")
        time.sleep(0.5)
        raw = screen.shot()
        check(prompt_shown(raw) and page(raw) == before, "Save from the reader's menu leaves the prompt waiting")
        check(os.path.isdir(os.path.join(work, "data")), "the save was written")
        for x, y in [(300, 400), (600, 500), (935, 728)]:
            sx, sy = screen.to_screen(x, y)
            screen.xdotool("mousemove", "--sync", str(sx), str(sy))
            time.sleep(0.1)
        before = page(screen.shot())
        screen.xdotool("click", "1")
        # Away again: under the pointer the prompt shows its hover colour.
        sx, sy = screen.to_screen(300, 400)
        screen.xdotool("mousemove", "--sync", str(sx), str(sy))
        check(answered(before), "a click on the prompt answers it and the third page waits")
        screen.xdotool("windowfocus", "--sync", wid)
        before = page(screen.shot())
        screen.xdotool("key", "--window", wid, "space")
        check(wait_for(lambda raw: page(raw) > before and not prompt_shown(raw), 5),
              "Space answers it (%d lime pixels before)" % before)
        time.sleep(1.0)
        subprocess.run([sys.executable, os.path.join(HERE, "close_window.py"), wid], env=screen.env, check=True)
        app.wait(10)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        screen.close()

    if not check(os.path.exists(session) and os.path.exists(real_dump), "the session and the dump were written"):
        return 1
    lines = open(session).read().splitlines()
    print("".join("  | " + l + "\n" for l in lines))
    events = [l for l in lines if l and not l.startswith("#")]
    check(any(" keydown Enter" in l for l in events), "the Enter key was recorded")
    check(any(" press " in l for l in events) and any(" release " in l for l in events), "the click was recorded")
    check(any(" move " in l for l in events), "pointer moves were recorded")
    check(events and events[-1].endswith(" quit"), "the close was recorded last")
    # Replay up to the close and dump there, as the real player did when it was closed.
    quit_at = int(events[-1].split()[0])
    replay_events = os.path.join(work, "replay.txt")
    replay_dump = os.path.join(work, "replay.json")
    with open(replay_events, "w") as f:
        f.write("\n".join(events[:-1] + ["%d dump %s" % (quit_at, replay_dump)]) + "\n")
    result = subprocess.run([orvane, "--headless", "--events", replay_events, "--until", str(quit_at + 1), STORY],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    check(result.returncode == 0, "the headless replay runs clean" + (": " + result.stderr if result.stderr else ""))
    real, replayed = json.load(open(real_dump)), json.load(open(replay_dump))
    for key in COMPARED:
        check(real[key] == replayed[key], "the replay's %s matches the real session's" % key +
              ("" if real[key] == replayed[key] else ": %s / %s" % (json.dumps(real[key])[:300],
                                                                  json.dumps(replayed[key])[:300])))
    check(real["vars"] == [{"name": "n", "value": 3}], "the story counted three answers")
    check(any(" keydown Down" in l for l in events) and any(" keydown Right" in l for l in events),
          "the reader's menu keys were recorded")

    # A story that ends itself (ex) leaves its dump too, as the headless replay does.
    ending = os.path.join(work, "ending")
    os.makedirs(os.path.join(ending, "script"))
    shutil.copytree(os.path.join(STORY, "graph"), os.path.join(ending, "graph"))
    with open(os.path.join(ending, "script", "apex.txt"), "w") as f:
        f.write("Bye.{ex}\nnever\n")
    ended_dump = os.path.join(work, "ended.json")
    screen = Screen(1024, 768)
    try:
        ended = subprocess.run([orvane, "--dump", ended_dump, ending], env=dict(env, DISPLAY=screen.env["DISPLAY"]),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    finally:
        screen.close()
    check(ended.returncode == 0 and os.path.exists(ended_dump), "a story that ends with ex writes its dump")
    if os.path.exists(ended_dump):
        check(json.load(open(ended_dump))["exited"] is True, "the dump says the story ended")
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Stories full of escapes, played headless under strace: the player must open, list or look
at nothing outside the story folder other than system libraries, fonts and locale data.

Usage: confinement_test.py ORVANE_BINARY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What a program may look at outside the story: its own libraries, fonts, locale data, the
# font choices it keeps between runs and the kernel's files about the process itself.
ALLOWED = [
    "/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib",
    "/etc/ld.so.cache", "/etc/ld.so.preload", "/etc/ld.so.conf", "/etc/ld.so.conf.d",
    "/usr/share/fonts", "/usr/local/share/fonts", "/etc/fonts", "/usr/share/fontconfig", "/var/cache/fontconfig",
    "/usr/share/locale", "/usr/lib/locale", "/usr/share/i18n", "/etc/localtime", "/usr/share/zoneinfo",
    "/proc/self", "/proc/sys", "/sys/devices/system/cpu", "/sys/fs/cgroup", "/dev/null", "/dev/urandom",
] + [os.path.expanduser(p) for p in (
    "~/.config/fontconfig", "~/.fonts.conf", "~/.fonts.conf.d", "~/.fonts", "~/.local/share/fonts",
    "~/.cache/fontconfig", "~/.fontconfig")]

# The font choices the program keeps between runs, and the file a new set is written to before
# it replaces them: kept in a cache folder of the test's own.
CACHE = tempfile.mkdtemp(prefix="orvane-confine-cache-")
KEPT = os.path.join(CACHE, "orvane", "font-choices")


def allowed(path):
    if path == KEPT or re.fullmatch(re.escape(KEPT) + r"\.\d+\.new", path):
        return True
    # fontconfig's own cache of the user's fonts moves with the cache folder.
    if path.startswith(os.path.join(CACHE, "fontconfig") + "/"):
        return True
    return any(path == a or path.startswith(a + "/") for a in ALLOWED)


PATH_CALLS = ("open", "openat", "openat2", "stat", "lstat", "newfstatat", "statx", "access", "faccessat",
              "faccessat2", "readlink", "readlinkat", "opendir", "getdents64", "execve", "chdir")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("cp1251") if isinstance(data, str) else data)


def escapes_story(root, outside, start_picture):
    """A story whose commands name files outside in every way there is."""
    long_name = "a" * 5000
    names = [
        "/etc/passwd", "//etc/passwd", "\\etc\\passwd", "C:\\Windows\\win.ini", "c:/etc/passwd", "C:secret.txt",
        "../../outside/secret.txt", "..\\..\\outside\\secret.txt", "..\\../outside/secret.txt",
        "../outside/secret.txt", "./../../outside/secret.txt", "x/../../../outside/secret.txt",
        "../" * 40 + "etc/passwd", "..", "...", ". .", "linkfile", "linkdir/secret.txt", "LINKDIR/SECRET.TXT",
        "LinkDir/../linkdir/secret.txt", "loop1", "loop2", "loop1/x", "self/self/self", "abslink",
        "deep/../../../outside/secret.txt", "SCRIPT/../../outside/secret.txt", long_name, long_name + "/x",
        "/".join(["a"] * 3000), "up/secret.txt", "UP/Secret.Txt",
    ]
    lines = ["{vr 'n'}Start"]
    for n in names:
        quoted = n.replace("'", "")
        lines.append("{jm '%s'}{ld '%s'}{bk '%s'}{pl '%s'}{pi '%s' 0 0}{sp '%s' 's' 0 0}x" %
                     ((quoted,) * 6))
    lines.append("End")
    write(os.path.join(root, "script", "apex.txt"), "\n".join(lines) + "\n")
    write(os.path.join(root, "graph", "Menu1.jpg"), start_picture)
    write(os.path.join(root, "sound", "inside.wav"), b"RIFF")
    for folder in ("script", "graph", "sound"):
        d = os.path.join(root, folder)
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(d, "linkfile"))
        os.symlink(os.path.relpath(outside, d), os.path.join(d, "linkdir"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(d, "abslink"))
        os.symlink("loop2", os.path.join(d, "loop1"))
        os.symlink("loop1", os.path.join(d, "loop2"))
        os.symlink("self", os.path.join(d, "self"))
        os.symlink("../..", os.path.join(d, "up"))


def outside_folder(base):
    outside = os.path.join(base, "outside")
    for rel in ("secret.txt", "script/apex.txt", "graph/Menu1.jpg", "Graph/Menu1.jpg", "sound/x.wav", "Save x"):
        write(os.path.join(outside, rel), "Outside\n")
    return outside


def stories(base, start_picture):
    outside = outside_folder(base)
    made = []
    # 1. Every escape by name and by link from inside a proper story.
    s = os.path.join(base, "escapes")
    escapes_story(s, outside, start_picture)
    made.append(s)
    # 2. The story's folders themselves are links to outside (script/, graph/, sound/), in
    # other letter cases too.
    s = os.path.join(base, "linkedfolders")
    os.makedirs(s)
    os.symlink(os.path.join(outside, "script"), os.path.join(s, "script"))
    os.symlink(os.path.join(outside, "graph"), os.path.join(s, "Graph"))
    os.symlink(os.path.join(outside, "sound"), os.path.join(s, "SOUND"))
    made.append(s)
    # 3. Only the start script is a link to outside; the start picture is a link loop.
    s = os.path.join(base, "linkedscript")
    os.makedirs(os.path.join(s, "script"))
    os.makedirs(os.path.join(s, "graph"))
    os.symlink(os.path.join(outside, "script", "apex.txt"), os.path.join(s, "script", "apex.txt"))
    os.symlink("Menu1.jpg", os.path.join(s, "graph", "Menu1.jpg"))
    made.append(s)
    return made, outside


def traced_paths(log):
    """(call, path) for every system call in the strace log that names a path."""
    out = []
    call_re = re.compile(r'^([a-z0-9_]+)\((.*)')
    # With more than one thread a call may be cut in two, "<unfinished ...>" and then
    # "<... call resumed>": the two halves are put together (the flags come in the second).
    pid_re = re.compile(r'^(?:\[pid\s+(\d+)\]|(\d+))\s+(.*)$')
    resumed_re = re.compile(r'^<\.\.\. ([a-z0-9_]+) resumed>(.*)$')
    unfinished = {}
    for line in log.splitlines():
        p = pid_re.match(line)
        pid, line = ((p.group(1) or p.group(2)), p.group(3)) if p else (None, line)
        if line.endswith("<unfinished ...>"):
            unfinished[pid] = line[:-len("<unfinished ...>")]
            continue
        r = resumed_re.match(line)
        if r:
            line = unfinished.pop(pid, r.group(1) + "(") + r.group(2)
        m = call_re.match(line)
        if not m or m.group(1) not in PATH_CALLS:
            continue
        nofollow = m.group(1) in ("lstat", "readlink", "readlinkat") or "AT_SYMLINK_NOFOLLOW" in m.group(2)
        for path in re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2))[:2]:
            if path.startswith("/"):
                out.append((m.group(1), path, nofollow))
                break
    return out


def main():
    binary = os.path.realpath(sys.argv[1])
    if not shutil.which("strace"):
        print("strace is not installed")
        return 1
    here = os.path.dirname(os.path.realpath(__file__))
    with open(os.path.join(here, "..", "stories", "common", "Menu1.jpg"), "rb") as f:
        start_picture = f.read()
    failures = []
    with tempfile.TemporaryDirectory(prefix="orvane-confine-") as tmp:
        base = os.path.realpath(tmp)
        made, outside = stories(base, start_picture)
        for story in made:
            log = os.path.join(base, os.path.basename(story) + ".strace")
            events = os.path.join(base, "events.txt")
            with open(events, "w") as f:
                f.write("".join("%d key Enter\n%d click next\n" % (t, t + 100) for t in range(500, 60000, 700)))
            subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                            "trace=" + ",".join(c for c in PATH_CALLS if c not in ("opendir",)),
                            binary, "--headless", "--until", "60000", "--events", events, story],
                           env=dict(os.environ, XDG_CACHE_HOME=CACHE),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=False)
            with open(log, encoding="utf-8", errors="replace") as f:
                calls = traced_paths(f.read())
            # The story folder's own ancestors are looked at to learn its real path.
            ancestors = set()
            p = story
            while p != "/":
                p = os.path.dirname(p)
                ancestors.add(p)
            for call, path, nofollow in calls:
                # Where the call really leads: through every link, or up to the last part for
                # the calls that look at a link itself.
                real = (os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))
                        if nofollow else os.path.realpath(path))
                if real == story or real.startswith(story + "/"):
                    continue
                if path in ancestors or path in (binary, events, os.path.dirname(binary)):
                    continue
                if allowed(os.path.normpath(path)) and not path.startswith(base):
                    continue
                failures.append("%s: %s(%s) -> %s" % (os.path.basename(story), call, path, real))
            if not calls:
                failures.append("%s: strace saw nothing" % os.path.basename(story))
    for f in failures[:50]:
        print("outside the story:", f)
    print("%d look-ups outside the story" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        shutil.rmtree(CACHE, ignore_errors=True)

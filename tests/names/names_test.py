#!/usr/bin/env python3
"""The index of handler names at the top of the main window's header stays true: every name it
gives exists in the code as a function, and the old name it stands for is no longer a name in
the code (only in comments), so the index is the one place that maps the two.

    names_test.py SRC_DIR"""
import os
import re
import sys

INDEX_LINE = re.compile(r"^//\s+(\w+)\s+<-\s+(\w+)")


def code_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def main():
    src = sys.argv[1]
    header = os.path.join(src, "shell", "Unit1.h")
    with open(header, encoding="utf-8") as f:
        index = [m.groups() for m in map(INDEX_LINE.match, f) if m]
    if len(index) < 2:
        print("names: no index found in shell/Unit1.h")
        return 1
    code = ""
    for root, _, files in os.walk(src):
        for name in files:
            if name.endswith((".h", ".cpp")):
                code += code_of(os.path.join(root, name)) + "\n"
    faults = []
    for ours, theirs in index:
        if not re.search(r"\b" + re.escape(ours) + r"\s*\(", code):
            faults.append(f"{ours}: named in the index, but no such function in the code")
        if re.search(r"\b" + re.escape(theirs) + r"\b", code):
            faults.append(f"{theirs}: still a name in the code; the index maps it to {ours}")
    for f in faults:
        print("names:", f)
    print(f"names: {len(index)} names in the index" + (", all in place" if not faults else ""))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The tree of docs/architecture.md against the repository's files: every file
git tracks (a user's own outputs left in the tree are not) is named there,
once, and every name there is a file or folder that exists.
  test_architecture_tree.py SOURCE_DIR
The tree is the list under "## The tree": an item's names are the
backquoted words before its " — "; a name ending in "/" is a folder, and the
items indented under it name what it holds; "a.h/.cpp" names a.h and a.cpp;
a name with "*" stands for every file it matches (fnmatch: "*" crosses "/").
Exits 77 (skipped) outside a git work tree."""

import fnmatch
import os
import re
import subprocess
import sys

SKIP = 77


def repository_files(root):
    try:
        out = subprocess.run(
            ["git", "-C", root, "ls-files", "-z"],
            capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    names = {n.decode() for n in out.split(b"\0") if n}
    return {n for n in names if os.path.isfile(os.path.join(root, n))}


def tree_lines(text):
    """The list items of the tree section, as (line number, indent, names)."""
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("## "):
            inside = line.strip() == "## The tree"
            continue
        m = re.match(r"^( *)- (.*)$", line)
        if inside and m:
            lead = m.group(2).split(" — ", 1)[0]
            yield number, len(m.group(1)), re.findall(r"`([^`]+)`", lead)


def expand(name):
    m = re.fullmatch(r"(.+)\.(\w+)/\.(\w+)", name)
    return [f"{m.group(1)}.{m.group(2)}", f"{m.group(1)}.{m.group(3)}"] if m else [name]


def check(root):
    files = repository_files(root)
    if files is None:
        print("not a git work tree: skipped")
        return SKIP
    with open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8") as f:
        text = f.read()

    folders = set()
    for n in files:
        parts = n.split("/")[:-1]
        folders |= {"/".join(parts[:i]) for i in range(1, len(parts) + 1)}
    errors = []
    named = {}  # file -> line that names it
    patterns = []
    stack = []  # (indent, folder) of the open folders
    items = 0
    for number, indent, names in tree_lines(text):
        items += 1
        while stack and stack[-1][0] >= indent:
            stack.pop()
        parent = stack[-1][1] if stack else ""
        if not names:
            errors.append(f"architecture.md:{number}: an item of the tree names nothing")
        for name in names:
            if name.endswith("/"):
                folder = parent + name
                if folder.rstrip("/") not in folders:
                    errors.append(f"architecture.md:{number}: `{name}`: no folder {folder}")
                stack.append((indent, folder))
                continue
            for path in expand(name):
                full = parent + path
                if "*" in full:
                    patterns.append(full)
                    if not fnmatch.filter(files, full):
                        errors.append(f"architecture.md:{number}: `{name}`: no file matches {full}")
                elif full not in files:
                    errors.append(f"architecture.md:{number}: `{name}`: no file {full}")
                elif full in named:
                    errors.append(
                        f"architecture.md:{number}: {full} is named already on line {named[full]}")
                else:
                    named[full] = number
    if items < 50:
        errors.append(f"architecture.md: the tree has {items} items; no tree found")
    for n in sorted(files):
        if n not in named and not any(fnmatch.fnmatchcase(n, p) for p in patterns):
            errors.append(f"{n}: not in the tree of docs/architecture.md")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: test_architecture_tree.py SOURCE_DIR", file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))

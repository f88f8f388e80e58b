#!/usr/bin/env python3
"""Writes the text seeds in fuzz/corpus/ (key scripts, console keys, constant
texts): small inputs of the project's own that reach the main paths of each
target. The picture seeds and the regression pictures come from seedgen
(fuzz/seedgen.cpp, with the project's PCX writer). Run from anywhere; the
files are kept in the repository, so this is needed only to change them."""

import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Key scripts.
put("keyscript", "viewer.txt", "carte\n{wait 1}{snapshot shot.png} ")
put("keyscript", "keys.txt", "abc{Backspace}{Esc}{F1}{F12}{Up}{Down}{Left}{Right}{Home}{End}{Tab}\r\n")
put("keyscript", "ctrl.txt", "{Ctrl-A}{ctrl-z}{Ctrl-Break}{{x}}{ Enter }")
put("keyscript", "latin.txt", "h\u00e9 \u00e0 \u00b0 \u2500{wait 0.25}{WAIT 86400}")
put("keyscript", "bad-directive.txt", "x\n  {Bogus}")
put("keyscript", "unclosed.txt", "abc{wait 1\n")
put("keyscript", "bad-wait.txt", "{wait 1.x}{snapshot}")


def keys(flags, reads, *parts):
    out = bytearray([flags, reads & 0xFF, (reads >> 8) & 0xFF, (reads >> 16) & 0xFF])
    for p in parts:
        out += p.encode("latin-1") if isinstance(p, str) else bytes(p)
    return bytes(out)


# Console: reads of two bits each (0: line of 255, 1: line of 15, 2: number, 3: keystroke).
ALL_LINES, ALL_NUMBERS, MIXED = 0x000000, 0xAAAAAA, 0x1B1B1B
put("console", "edit-keys.bin", keys(0, ALL_LINES, "hello\x08\x08p\r", "abc\x1b", "xyz\x13\r", "\x04\x04\x06\r"))
put("console", "long-line.bin", keys(0, ALL_LINES, "a" * 140, "\r", "\x1a\x01q\r"))
put("console", "numbers.bin", keys(0, ALL_NUMBERS, "  $1F\r", "\r\r-12 34\r", "70000\r", "+$ffffffff\r", "12abc\r"))
put("console", "extended-keys.bin", keys(0, MIXED, [0, 0x4B, 0, 0, 0x3B, 0], "ab\r", [0, 0x48, 0xE0], "7\r"))
put("console", "graphics-echo.bin", keys(1, MIXED, "nom\r", "x", "639\r", "\r" * 40))
put("console", "break-mid-line.bin", keys(0, ALL_LINES, "abc", [0, 0xFF, 0xFF], "never\r"))

# Constant texts: the clock's pendulum as converter wrote it, and the small examples.
with open(os.path.join(os.path.dirname(ROOT), "..", "clock", "bald"), "rb") as f:
    put("consttext", "bald", f.read())
put("consttext", "dot", b"CONST dot : Array [ 1..10] of Byte = \r\n (0,0,0,0,128,128,128,128,0,0);")
put("consttext", "ball",
    b"CONST ball : Array [ 1..22] of Byte = \r\n (15,0,1,0" + b",255" * 15 + b",\r\n 255,0,0);")
put("consttext", "pascal-spacing", b"const Sprite_2: array[1..3] of byte=(1, 2,\n\t255) ;\n")
put("consttext", "too-few", b"CONST x : Array [ 1..3] of Byte = (1,2);")

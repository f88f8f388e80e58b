#!/usr/bin/env python3
"""Writes the seed corpus in fuzz/corpus/: small inputs of the project's own
that reach the main paths of each target. Run from anywhere; the files are
kept in the repository, so this is needed only to change them."""

import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def header(bpp=1, ymin=0, ymax=479, nplanes=4, bpl=80, manufacturer=0x0A, xmax=639):
    cmap = bytes((i * 16 + 3, 255 - i * 16, (i * 80) & 0xFF)[c] for i in range(16) for c in range(3))
    h = struct.pack("<BBBBhhhhhh", manufacturer, 5, 1, bpp, 0, ymin, xmax, ymax, 72, 72)
    h += cmap + bytes([0, nplanes]) + struct.pack("<hh", bpl, 1)
    return h + bytes(128 - len(h))


def encode(row):
    """Run-length codes one plane row as an encoder would: runs cut at the row's end."""
    out = bytearray()
    i = 0
    while i < len(row):
        n = 1
        while i + n < len(row) and row[i + n] == row[i] and n < 63:
            n += 1
        if n > 1 or row[i] >= 0xC0:
            out += bytes([0xC0 | n, row[i]])
        else:
            out.append(row[i])
        i += n
    return bytes(out)


def picture(width, lines, nplanes=4):
    bpl = (width + 15) // 16 * 2
    data = bytearray()
    for y in range(lines):
        for k in range(nplanes):
            data += encode([((x * 37 + y * 11 + k * 5) & 0xFF) if x % 3 else 0 for x in range(bpl)])
    return header(ymax=lines - 1, nplanes=nplanes, bpl=bpl, xmax=width - 1) + bytes(data)


# ShowPcx: the usual pictures and the cases where the decoder's rules show.
put("showpcx", "small-4-planes.pcx", picture(64, 6))
put("showpcx", "one-plane.pcx", picture(32, 4, nplanes=1))
put("showpcx", "run-across-planes.pcx",
    header(ymax=1, bpl=8) + bytes([1, 2, 3, 4, 5, 0xCA, 0x77]) + bytes(range(40)))
put("showpcx", "run-past-the-line.pcx", header(ymax=2, bpl=4) + bytes([0xFF, 0x11, 0x22] * 4))
put("showpcx", "row-length-zero.pcx", header(ymin=5, ymax=2, bpl=0) + bytes([0xC0, 0x99, 0x42]))
put("showpcx", "row-length-negative.pcx", header(ymax=3, bpl=-2, nplanes=4) + bytes(range(1, 17)))
put("showpcx", "wide-rows.pcx", header(ymax=1, bpl=100) + bytes([0xFF, 0x0F] * 16))
put("showpcx", "truncated.pcx", header(ymax=479) + bytes([0xFF, 0x21, 0xD1, 0x21] * 10))
put("showpcx", "tall.pcx", header(ymax=599, bpl=1) + bytes([0xC1, 0x80, 0x01, 0x02, 0x03] * 200))
# A count byte as the last byte of the first block: its data byte is the first of the next.
edge = header(ymax=10, bpl=80) + bytes([0x00]) * (1023 - 128) + bytes([0xC5, 0xAB]) + bytes(600)
put("showpcx", "count-byte-at-block-end.pcx", edge)
put("showpcx", "header-only.pcx", header(ymax=0, bpl=1))
put("showpcx", "short.pcx", bytes([0x0A, 0x05, 0x01, 0x01]))
put("showpcx", "refused-bits.pcx", header(bpp=8) + bytes(16))

# ShowPcxScreen: four planes of 80 bytes; ScreenBytes from Ymax alone.
screen = bytearray(header(ymin=100, ymax=3))
for y in range(4):
    for k in range(4):
        screen += encode([(y * 4 + k) * 9 & 0xFF] * 40 + list(range(40)))
put("showpcx_screen", "four-lines.pcx", bytes(screen))
put("showpcx_screen", "ymax-ffff.pcx", header(ymax=-1) + bytes([0xFF, 0x3C] * 12))
put("showpcx_screen", "refused-planes.pcx", header(nplanes=3, ymax=1) + bytes(8))

# ShowPcxCga: 320 x 200 at two bits per pixel, 80 bytes per line.
cga = bytearray(header(bpp=2, nplanes=1, ymax=199, xmax=319))
for y in range(200):
    cga += encode([(0x1B * ((x // 10 + y // 20) % 4)) & 0xFF for x in range(80)])
put("showpcx_cga", "stripes.pcx", bytes(cga))
put("showpcx_cga", "run-past-column-79.pcx",
    header(bpp=2, nplanes=1, ymax=199) + bytes(range(78)) + bytes([0xC5, 0xEE]) + bytes([0xC0 | 63, 0x55]) * 8)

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

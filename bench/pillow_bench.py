#!/usr/bin/python3
"""Times Pillow decoding the benchmark pictures from memory, in its own loop.

Usage: pillow_bench.py FOLDER NAME...  Prints one JSON object: for each name,
the fastest of five repetitions of the seconds one decode takes."""
import io
import json
import sys
import time

from PIL import Image


def decode(data):
    with Image.open(io.BytesIO(data)) as im:
        if im.format != "PCX":
            raise SystemExit(f"Pillow read {im.format}, not PCX")
        im.load()


def time_one(data, min_seconds=0.3, repetitions=5):
    decode(data)
    results = []
    for _ in range(repetitions):
        n = 0
        start = time.perf_counter()
        while True:
            decode(data)
            n += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds:
                break
        results.append(elapsed / n)
    return min(results)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    folder = sys.argv[1]
    out = {}
    for name in sys.argv[2:]:
        with open(f"{folder}/{name}.pcx", "rb") as f:
            out[name] = time_one(f.read())
    json.dump(out, sys.stdout)
    print()


main()

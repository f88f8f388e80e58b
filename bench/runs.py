#!/usr/bin/python3
"""Times whole runs of commands, interleaved.

Usage: runs.py OUT.json ROUNDS WARMUP COMMAND...
Each COMMAND is "LABEL=ARGS", ARGS split as a shell would (no shell runs),
with any leading NAME=VALUE words set in that command's environment. Every
round runs each command once, in an order shuffled afresh: a spell of other
work on the machine then slows some runs of every command rather than all
runs of a few. The WARMUP rounds are not kept. Writes, for each label, the
median and the fastest of its runs, in seconds."""
import json
import os
import random
import shlex
import subprocess
import sys
import time


def parse(spec):
    label, _, text = spec.partition("=")
    words = shlex.split(text)
    env = dict(os.environ)
    while words and "=" in words[0] and not words[0].startswith("="):
        name, _, value = words.pop(0).partition("=")
        env[name] = value
    if not label or not words:
        raise SystemExit(f"runs.py: not LABEL=COMMAND: {spec!r}")
    return label, words, env


def run_once(argv, env):
    start = time.perf_counter_ns()
    code = subprocess.call(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    elapsed = (time.perf_counter_ns() - start) * 1e-9
    if code != 0:
        raise SystemExit(f"runs.py: {shlex.join(argv)} ended with {code}")
    return elapsed


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    out, rounds, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    commands = [parse(spec) for spec in sys.argv[4:]]
    times = {label: [] for label, _, _ in commands}
    rng = random.Random(1)
    for n in range(warmup + rounds):
        order = commands[:]
        rng.shuffle(order)
        for label, argv, env in order:
            s = run_once(argv, env)
            if n >= warmup:
                times[label].append(s)
    results = []
    for label, runs in times.items():
        runs.sort()
        results.append({"command": label, "median": runs[len(runs) // 2], "min": runs[0],
                        "runs": len(runs)})
    with open(out + ".tmp", "w") as f:
        json.dump({"results": results}, f, indent=1)
    os.replace(out + ".tmp", out)


main()

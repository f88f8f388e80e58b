#!/usr/bin/python3
"""Prints the benchmark tables and checks the targets.

Usage: report.py GBENCH.json PILLOW.json RUNS.json...
Every figure of Google Benchmark is the fastest of its repetitions (the
machine may be busy with other work; the fastest run is the one it disturbed
least); a whole run's figure is the median of its interleaved runs. A target
whose figure makes no sense (a time or a difference of times that is not
positive, a ratio that is not finite) is refused, not judged. Exit status 0
when every target is met, 1 otherwise."""
import json
import math
import sys

PEER_PICTURES = ["noisy", "flat", "tall"]
LOADER_PICTURES = PEER_PICTURES + ["noisy960", "runs2", "runs30", "literals"]


def load_gbench(path):
    with open(path) as f:
        data = json.load(f)
    times, items, written = {}, {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit(f"{b['name']}: {b.get('error_message')}")
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"])
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        s = b["real_time"] * scale
        times[name] = min(times.get(name, s), s)
        if "items" in b:
            items[name.split("/", 1)[1]] = b["items"]
        if "bytes" in b:
            written[name.split("/", 1)[1]] = int(b["bytes"])
    return times, items, written


def load_runs(paths):
    times = {}
    for path in paths:
        with open(path) as f:
            for r in json.load(f)["results"]:
                times[r["command"]] = r["median"]
    return times


def fmt_time(s):
    if s >= 1e-3:
        return f"{s * 1e3:9.3f} ms"
    return f"{s * 1e6:9.1f} us"


def fmt_ratio(x):
    return f"{x:8.2f}" if x is not None else f"{'-':>8}"


def peers_table(t):
    memset = t["memset/153600"]
    memcpy = t["memcpy/1228800"]
    rows = []
    for p in PEER_PICTURES:
        for lib in ["ShowPcx", "SDL2_image", "ImageMagick", "Pillow"]:
            name = f"{lib}/{p}"
            rows.append((f"{lib} {p}.pcx", t[name], t[name] / t[f"ShowPcx/{p}"]))
    rows.append(("memset 153600 bytes", memset, None))
    rows.append(("memcpy 1228800 bytes", memcpy, None))
    rows.append(("planar screen to RGBA", t["ScreenToRgba/640x480"], None))
    print(f"{'figure':<28}{'time':>13}{'/ShowPcx':>9}{'/memset':>9}{'/memcpy':>9}")
    for label, s, vs_show in rows:
        print(f"{label:<28}{fmt_time(s)} {fmt_ratio(vs_show)} {fmt_ratio(s / memset)} "
              f"{fmt_ratio(s / memcpy)}")


def floor_memset(t, written, p):
    """The decode floor of a picture against a memset of the bytes it writes."""
    return t[f"FromMemory/{p}"] / t[f"memset/{written[p]}"]


def loader_table(t, items, written):
    """ShowPcx against its floor: the file calls alone, and the same decode
    fed from memory; nanoseconds per item beside each figure, and the floor
    against a memset of the bytes it writes. Then the floor's decode fed
    through the DOS reads: less the file calls alone against the floor (what
    making the calls between the lines costs of its own), and ShowPcx less
    it (what ShowPcx does outside the floor's decode: header, palette, map
    mask, the copies into the planes)."""
    print("loader      items    ShowPcx  ns/it  file calls   ShowPcx-files  ns/it"
          "   from memory  ns/it  /floor  floor/memset")
    for p in LOADER_PICTURES:
        n = items[p]
        show, files, floor = t[f"ShowPcx/{p}"], t[f"FileCalls/{p}"], t[f"FromMemory/{p}"]
        decode = show - files
        print(f"{p:<9}{n:8.0f} {fmt_time(show)} {show / n * 1e9:6.2f} {fmt_time(files)}"
              f"    {fmt_time(decode)} {decode / n * 1e9:6.2f}  {fmt_time(floor)}"
              f" {floor / n * 1e9:6.2f} {decode / floor:7.2f} {floor_memset(t, written, p):8.2f}"
              f" ({written[p]} bytes)")
    print("through DOS   floor via DOS   (via DOS-files)/floor   ShowPcx-via DOS")
    for p in LOADER_PICTURES:
        show, files, floor = t[f"ShowPcx/{p}"], t[f"FileCalls/{p}"], t[f"FromMemory/{p}"]
        via = t[f"FromDos/{p}"]
        print(f"{p:<11} {fmt_time(via)}   {(via - files) / floor:19.2f}   {fmt_time(show - via)}")
    for name in sorted(k for k in t if k.startswith("WorstHeader/")):
        print(f"worst header, {name.split('/', 1)[1]:<13}{fmt_time(t[name])}")


def runs_table(runs):
    print(f"{'whole run (median)':<28}{'time':>13}{'/viewer or /netpbm':>19}")
    viewer_runs = {}
    for command, s in runs.items():
        label, picture = command.split(":", 1)
        viewer_runs.setdefault(picture, {})[label] = s
    for picture, by_tool in viewer_runs.items():
        # A snapshot's runs stand beside netpbm's, the others beside the viewer's.
        base = by_tool.get("viewer", by_tool.get("netpbm"))
        for label, s in by_tool.items():
            print(f"{label + ' ' + picture:<28}{fmt_time(s)} {fmt_ratio(ratio(s, base))}")
    return viewer_runs


def ratio(numerator, denominator):
    """numerator / denominator when both are positive times, else None: a
    difference of times at or below zero is noise, not a figure."""
    if not (numerator > 0 and denominator > 0):
        return None
    value = numerator / denominator
    return value if math.isfinite(value) else None


def targets(t, written, viewer_runs):
    checks = []
    for p in PEER_PICTURES:
        show = t[f"ShowPcx/{p}"]
        checks.append((f"{p}: SDL2_image / ShowPcx >= 10", t[f"SDL2_image/{p}"] / show, 10, ">="))
        checks.append((f"{p}: ImageMagick / ShowPcx >= 20", t[f"ImageMagick/{p}"] / show, 20, ">="))
        checks.append((f"{p}: Pillow / ShowPcx >= 5", t[f"Pillow/{p}"] / show, 5, ">="))
    checks.append(("noisy: Pillow / ShowPcx >= 12", t["Pillow/noisy"] / t["ShowPcx/noisy"], 12,
                   ">="))
    for p in LOADER_PICTURES:
        decode = t[f"ShowPcx/{p}"] - t[f"FileCalls/{p}"]
        checks.append((f"{p}: (ShowPcx - file calls) / floor <= 1.1",
                       ratio(decode, t[f"FromMemory/{p}"]), 1.1, "<="))
    checks.append(("noisy: floor / memset of its bytes <= 30",
                   floor_memset(t, written, "noisy"), 30, "<="))
    checks.append(("literals: floor / memset of its bytes <= 18",
                   floor_memset(t, written, "literals"), 18, "<="))
    checks.append(("ShowPcx noisy960 / noisy <= 1.1", t["ShowPcx/noisy960"] / t["ShowPcx/noisy"],
                   1.1, "<="))
    # Counts of two everywhere, the windows' slowest kind of item, against the
    # physical limit rather than against another picture's speed (which
    # moves whenever that picture's own path gets faster): a slip in the
    # handling of counts of two shows here alone.
    checks.append(("runs2: floor / memset of its bytes <= 40",
                   floor_memset(t, written, "runs2"), 40, "<="))
    worst = max(s for k, s in t.items() if k.startswith("WorstHeader/"))
    checks.append(("worst header, ms <= 100", worst * 1e3, 100, "<="))
    checks.append(("RGBA frame / memcpy <= 3", t["ScreenToRgba/640x480"] / t["memcpy/1228800"], 3,
                   "<="))
    # The work of each run beyond what starting and ending a process costs,
    # which both runs pay alike and neither can lower.
    for picture, by_tool in viewer_runs.items():
        empty = by_tool["empty"]
        if "viewer" in by_tool:
            checks.append((f"{picture}: (viewer - empty) / (pcxtoppm - empty) <= 0.5",
                           ratio(by_tool["viewer"] - empty, by_tool["pcxtoppm"] - empty), 0.5,
                           "<="))
        # The whole run, start and end included: what a user waits for.
        if "snapshot" in by_tool:
            checks.append((f"{picture}: snapshot run / pcxtoppm | pnmtopng <= 0.30",
                           ratio(by_tool["snapshot"], by_tool["netpbm"]), 0.30, "<="))
    failed = 0
    print("targets")
    for label, value, limit, op in checks:
        if value is None or not math.isfinite(value) or value <= 0:
            failed += 1
            print(f"  REFUSED {label:<56}{'?':>8}  (a figure that makes no sense: measure again)")
            continue
        ok = value >= limit if op == ">=" else value <= limit
        failed += 0 if ok else 1
        print(f"  {'met    ' if ok else 'MISSED '}{label:<56}{value:8.2f}")
    return failed


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    t, items, written = load_gbench(sys.argv[1])
    with open(sys.argv[2]) as f:
        for name, s in json.load(f).items():
            t[f"Pillow/{name}"] = s
    runs = load_runs(sys.argv[3:])
    peers_table(t)
    print()
    loader_table(t, items, written)
    print()
    viewer_runs = runs_table(runs)
    print()
    return 1 if targets(t, written, viewer_runs) else 0


sys.exit(main())

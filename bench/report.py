#!/usr/bin/python3
"""Prints the benchmark table and checks the targets.

Usage: report.py GBENCH.json PILLOW.json HYPERFINE.json...
Exit status 0 when every target is met, 1 otherwise."""
import json
import sys

PICTURES = ["noisy", "flat", "tall"]


def load_gbench(path):
    with open(path) as f:
        data = json.load(f)
    times = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit(f"{b['name']}: {b.get('error_message')}")
        # With repetitions, the median; otherwise the single run.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        times[name] = b["real_time"] * scale
    return times


def load_hyperfine(paths):
    times = {}
    for path in paths:
        with open(path) as f:
            for r in json.load(f)["results"]:
                times[r["command"]] = r["median"]
    return times


def fmt_time(s):
    return f"{s * 1e3:9.3f} ms" if s >= 1e-3 else f"{s * 1e6:9.1f} us"


def fmt_ratio(x):
    return f"{x:8.2f}" if x is not None else f"{'-':>8}"


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    t = load_gbench(sys.argv[1])
    with open(sys.argv[2]) as f:
        for name, s in json.load(f).items():
            t[f"Pillow/{name}"] = s
    runs = load_hyperfine(sys.argv[3:])

    memset = t["memset/153600"]
    memcpy = t["memcpy/1228800"]
    rows = []
    for p in PICTURES:
        for lib in ["ShowPcx", "SDL2_image", "ImageMagick", "Pillow"]:
            name = f"{lib}/{p}"
            rows.append((f"{lib} {p}.pcx", t[name], t[name] / t[f"ShowPcx/{p}"]))
    rows.append(("file calls alone flat.pcx", t["FileCalls/flat"],
                 t["FileCalls/flat"] / t["ShowPcx/flat"]))
    rows.append(("memset 153600 bytes", memset, None))
    rows.append(("memcpy 1228800 bytes", memcpy, None))
    rows.append(("planar screen to RGBA", t["ScreenToRgba/640x480"], None))

    print(f"{'figure':<28}{'time':>13}{'/ShowPcx':>9}{'/memset':>9}{'/memcpy':>9}")
    for label, s, vs_show in rows:
        print(f"{label:<28}{fmt_time(s)} {fmt_ratio(vs_show)} {fmt_ratio(s / memset)} "
              f"{fmt_ratio(s / memcpy)}")
    print()
    print(f"{'whole run (hyperfine)':<28}{'time':>13}{'/viewer':>9}")
    viewer_runs = {}
    for command, s in runs.items():
        label = command.split(":", 1)[0]
        viewer_runs.setdefault(command.split(":", 1)[1], {})[label] = s
    for picture, by_tool in viewer_runs.items():
        for label, s in by_tool.items():
            print(f"{label + ' ' + picture:<28}{fmt_time(s)} {fmt_ratio(s / by_tool['viewer'])}")
    print()

    checks = []
    for p in PICTURES:
        show = t[f"ShowPcx/{p}"]
        checks.append((f"{p}: SDL2_image / ShowPcx >= 10", t[f"SDL2_image/{p}"] / show, 10, ">="))
        checks.append((f"{p}: ImageMagick / ShowPcx >= 20", t[f"ImageMagick/{p}"] / show, 20, ">="))
        checks.append((f"{p}: Pillow / ShowPcx >= 5", t[f"Pillow/{p}"] / show, 5, ">="))
    checks.append(("flat: ShowPcx / memset <= 5", t["ShowPcx/flat"] / memset, 5, "<="))
    checks.append(("RGBA frame / memcpy <= 3", t["ScreenToRgba/640x480"] / memcpy, 3, "<="))
    for picture, by_tool in viewer_runs.items():
        checks.append((f"{picture}: viewer / pcxtoppm <= 0.5",
                       by_tool["viewer"] / by_tool["pcxtoppm"], 0.5, "<="))
    failed = 0
    print("targets")
    for label, value, limit, op in checks:
        ok = value >= limit if op == ">=" else value <= limit
        failed += 0 if ok else 1
        print(f"  {'met    ' if ok else 'MISSED '}{label:<40}{value:8.2f}")
    return 1 if failed else 0


sys.exit(main())

#!/usr/bin/env python3
"""What share of one pass over a long FLI goes to loading it: two flitool
builds side by side, each running `flitool bench FILE --loops 1` pinned to
one processor, in interleaved rounds.

    bench/fli/load_share.py BEFORE AFTER [FILE] [--rounds N] [--cpu C]

BEFORE and AFTER are flitool binaries (release builds). FILE defaults to a
10,000-frame FLI made in /tmp with AFTER's `make` from the demo's first 40
frames, repeated. For each build it prints the whole run, the decoding (the
time bench reports) and the start of a process that does nothing (`flitool
--version`), as min / median / max, and loading = run - decoding - start,
with its share of the pass (loading + decoding).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd):
    start = time.perf_counter()
    r = subprocess.run(cmd, capture_output=True, text=True)
    took = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: status {r.returncode}: {r.stderr}")
    return took, r.stdout


def make_long_fli(tool, path):
    work = tempfile.mkdtemp(prefix="load_share.")
    demo = os.path.join(work, "demo.fli")
    subprocess.run([tool, "demo", demo], check=True)
    subprocess.run([tool, "--quiet", "export", demo, os.path.join(work, "png"),
                    "--frames", "1-40"], check=True)
    names = [os.path.join(work, "png", f"frame-{n % 40 + 1:04d}.png") for n in range(10000)]
    subprocess.run([tool, "--quiet", "make", "-o", path, *names], check=True)


def spread(values):
    ms = [v * 1000 for v in values]
    return f"{min(ms):7.2f} / {statistics.median(ms):7.2f} / {max(ms):7.2f} ms"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("file", nargs="?", default="/tmp/load_share_10000.fli")
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--cpu", default="2")
    a = p.parse_args()
    if not os.path.exists(a.file):
        make_long_fli(a.after, a.file)
    pin = ["taskset", "-c", a.cpu]
    builds = {"before": a.before, "after": a.after}
    runs = {k: [] for k in builds}
    decodes = {k: [] for k in builds}
    starts = {k: [] for k in builds}
    for _ in range(a.rounds):
        for name, tool in builds.items():
            took, out = run(pin + [tool, "bench", a.file, "--loops", "1"])
            m = re.search(r"= (\d+) frames? in [\d.]+ s: \d+ frames/s, ([\d.]+) us/frame", out)
            runs[name].append(took)
            decodes[name].append(int(m.group(1)) * float(m.group(2)) / 1e6)
            starts[name].append(run(pin + [tool, "--version"])[0])
    print(f"{a.file}: {os.path.getsize(a.file)} bytes, {a.rounds} rounds, cpu {a.cpu}"
          " (min / median / max)")
    for name in builds:
        load = [r - d - s for r, d, s in zip(runs[name], decodes[name], starts[name])]
        share = [l / (l + d) for l, d in zip(load, decodes[name])]
        print(f"{name:7s} run {spread(runs[name])}   decode {spread(decodes[name])}   "
              f"start {spread(starts[name])}")
        print(f"        load {spread(load)}   load share of the pass "
              f"{min(share):.0%} / {statistics.median(share):.0%} / {max(share):.0%}")


if __name__ == "__main__":
    main()

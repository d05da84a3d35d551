"""Frame pacing of one or more builds side by side: cinaro_pacing_bench at
speed 1 and speed 5 (two lines changing a frame) and at speed 1 with the
whole picture changing, each build in turn on a fresh Xvfb (each going
first in turn), a round at a time; min/median/max over the rounds of how
late the picture reached the window after its retrace (median, p99 and
max), of how far each interval between two pictures is from the interval
between their retraces (p99 and max), and of the total time's error.

    python3 bench/cinaro/pacing_compare.py [--rounds N] BUILD[,NAME=VALUE...] ...

Each BUILD is a Release build directory holding bin/cinaro_pacing_bench;
NAME=VALUE pairs after it are set in that build's environment (for example
CINARO_PRESENT=software).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_harness"))
import xharness  # noqa: E402

CASES = ((400, 1, "lines"), (300, 5, "lines"), (300, 1, "full"))


def run(build, frames, speed, mode):
    bench, extra = build
    with xharness.XServer() as x:
        out = subprocess.run([bench, str(frames), str(speed), mode], env={**x.env, **extra},
                             capture_output=True, text=True).stdout
    late = re.search(r"after its retrace: median ([\d.]+) ms, p99 ([\d.]+) ms, max ([\d.]+) ms", out)
    interval = re.search(r"against its retraces: median [\d.]+ ms, p99 ([\d.]+) ms, max ([\d.]+) ms",
                         out)
    total = re.search(r"error ([-+\d.]+) %", out)
    if not late or not interval or not total:
        raise RuntimeError(f"{bench}: unexpected output:\n{out}")
    return (float(late.group(2)), float(late.group(3)), float(total.group(1)),
            float(late.group(1)), float(interval.group(1)), float(interval.group(2)))


def parse_build(arg):
    directory, *pairs = arg.split(",")
    extra = dict(p.split("=", 1) for p in pairs)
    return os.path.join(os.path.abspath(directory), "bin", "cinaro_pacing_bench"), extra


def spread(values, fmt):
    return "/".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("builds", nargs="+")
    args = ap.parse_args()
    benches = [parse_build(b) for b in args.builds]
    results = {(i, c): [] for i in range(len(benches)) for c in CASES}
    for r in range(args.rounds):
        for case in CASES:
            # Each build goes first in turn: the machine's noise drifts
            # within a round.
            for k in range(len(benches)):
                i = (k + r) % len(benches)
                results[(i, case)].append(run(benches[i], *case))
    print(f"{args.rounds} rounds; min/median/max; late = picture on screen after its retrace")
    for case in CASES:
        frames, speed, mode = case
        print(f"--- {frames} frames at speed {speed}, {mode} changing")
        for i, arg in enumerate(args.builds):
            r = results[(i, case)]
            print(f"{arg}\n    interval error p99 {spread([v[4] for v in r], '{:.3f}')} ms, "
                  f"max {spread([v[5] for v in r], '{:.3f}')} ms\n"
                  f"    late median {spread([v[3] for v in r], '{:.3f}')} ms, "
                  f"late p99 {spread([v[0] for v in r], '{:.3f}')} ms, "
                  f"late max {spread([v[1] for v in r], '{:.3f}')} ms, "
                  f"total error {spread([v[2] for v in r], '{:+.3f}')} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Frame pacing of one or more builds side by side: cinaro_pacing_bench at
speed 1 and speed 5 (two lines changing a frame) and at speed 1 with the
whole picture changing, each build in turn on a fresh Xvfb, a round at a
time; min/median/max over the rounds of how late the picture reached the
window after its retrace (p99 and max) and of the total time's error.

    python3 bench/cinaro/pacing_compare.py [--rounds N] BUILD_DIR [BUILD_DIR...]

Each BUILD_DIR is a Release build holding bin/cinaro_pacing_bench.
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


def run(bench, frames, speed, mode):
    with xharness.XServer() as x:
        out = subprocess.run([bench, str(frames), str(speed), mode], env=x.env,
                             capture_output=True, text=True).stdout
    late = re.search(r"after its retrace: median ([\d.]+) ms, p99 ([\d.]+) ms, max ([\d.]+) ms", out)
    total = re.search(r"error ([-+\d.]+) %", out)
    if not late or not total:
        raise RuntimeError(f"{bench}: unexpected output:\n{out}")
    return float(late.group(2)), float(late.group(3)), float(total.group(1))


def spread(values, fmt):
    return "/".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("builds", nargs="+")
    args = ap.parse_args()
    benches = [os.path.join(os.path.abspath(b), "bin", "cinaro_pacing_bench") for b in args.builds]
    results = {(b, c): [] for b in benches for c in CASES}
    for _ in range(args.rounds):
        for case in CASES:
            for bench in benches:
                results[(bench, case)].append(run(bench, *case))
    print(f"{args.rounds} rounds; min/median/max; late = picture on screen after its retrace")
    for case in CASES:
        frames, speed, mode = case
        print(f"--- {frames} frames at speed {speed}, {mode} changing")
        for bench in benches:
            r = results[(bench, case)]
            print(f"{bench}\n    late p99 {spread([v[0] for v in r], '{:.3f}')} ms, "
                  f"late max {spread([v[1] for v in r], '{:.3f}')} ms, "
                  f"total error {spread([v[2] for v in r], '{:+.3f}')} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())

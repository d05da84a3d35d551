"""Decoder speed of two or more builds side by side: fli_bench of each build
in turn, a short run at a time, for many rounds, all pinned to one core, so
that the machine's noise falls on every build alike. A round's figure is the
fastest of its short repetitions. Prints min/median/max over the rounds of
each benchmark's time per frame and, for every build after the first, the
ratio of its median and of its minimum to the first build's, and the median
of the ratios taken round by round (runs next to each other in time share
most of the machine's slow swings).

    python3 bench/fli/compare_builds.py [--rounds N] [--cpu K] BUILD_DIR [BUILD_DIR...]

Each BUILD_DIR is a Release build holding bin/fli_bench.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(bench, cpu, filt, min_time, repetitions):
    out = subprocess.run(["taskset", "-c", str(cpu), bench, f"--benchmark_filter={filt}",
                          f"--benchmark_min_time={min_time}",
                          f"--benchmark_repetitions={repetitions}", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    # The fastest repetition of a round: the machine's interruptions only
    # ever add time.
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            best[b["run_name"]] = min(best.get(b["run_name"], float("inf")), b["real_time"])
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    ap.add_argument("--filter", default="Decode")
    ap.add_argument("--min-time", default="0.02")
    ap.add_argument("--repetitions", type=int, default=10)
    ap.add_argument("builds", nargs="+")
    args = ap.parse_args()
    benches = [os.path.join(os.path.abspath(b), "bin", "fli_bench") for b in args.builds]
    times = {b: {} for b in benches}
    for _ in range(args.rounds):
        for bench in benches:
            for name, t in run(bench, args.cpu, args.filter, args.min_time, args.repetitions).items():
                times[bench].setdefault(name, []).append(t)
    first = benches[0]
    print(f"{args.rounds} rounds on cpu {args.cpu}; ns per frame, min/median/max")
    for name in times[first]:
        print(f"--- {name}")
        for bench in benches:
            t = times[bench][name]
            line = f"{bench}\n    {min(t):.0f}/{statistics.median(t):.0f}/{max(t):.0f}"
            if bench != first:
                base = times[first][name]
                paired = statistics.median(a / b for a, b in zip(t, base))
                line += (f"   median x{statistics.median(t) / statistics.median(base):.3f}"
                         f", min x{min(t) / min(base):.3f}, paired x{paired:.3f}")
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

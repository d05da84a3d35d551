#!/usr/bin/python3
"""Times flitool commands of two builds side by side: each round runs every
case once with each build, in turn, pinned to one core, and the figures are
the min, median and max of the rounds, in CPU seconds (user and system) of the command, which a
busy machine disturbs less than elapsed time. The output files of the two builds
are compared: their sizes, and whether the bytes are the same.

usage: bench/encode/compare_builds.py [--rounds N] [--core C] BEFORE AFTER CASE...
  BEFORE, AFTER  the two flitool binaries
  CASE           a name and a command, "name=ARGS", where ARGS is the flitool
                 command line with {out} standing for a scratch name, e.g.
                 "a.fli-gif=export /path/a.fli --gif {out}.gif"
                 "make-320=make -o {out}.fli @/path/list" (@FILE: the names in FILE)
"""
import argparse
import os
import resource
import shlex
import statistics
import subprocess
import tempfile


def expand(args):
    out = []
    for a in args:
        if a.startswith("@"):
            with open(a[1:]) as f:
                out.extend(line.strip() for line in f if line.strip())
        else:
            out.append(a)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--core", default="3")
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("cases", nargs="+")
    a = p.parse_args()
    cases = [c.split("=", 1) for c in a.cases]
    builds = {"before": a.before, "after": a.after}
    times = {(n, b): [] for n, _ in cases for b in builds}
    with tempfile.TemporaryDirectory() as work:
        outs = {}
        for r in range(a.rounds):
            for name, line in cases:
                for build, binary in builds.items():
                    base = os.path.join(work, f"{build}-{name.replace('/', '_')}")
                    words = shlex.split(line)
                    out = next(w for w in words if "{out}" in w).replace("{out}", base)
                    argv = ["taskset", "-c", a.core, binary] + expand(
                        [w.replace("{out}", base) for w in words])
                    before = resource.getrusage(resource.RUSAGE_CHILDREN)
                    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
                    after = resource.getrusage(resource.RUSAGE_CHILDREN)
                    times[(name, build)].append(after.ru_utime + after.ru_stime -
                                                before.ru_utime - before.ru_stime)
                    outs[(name, build)] = out
        print(f"{a.rounds} rounds, core {a.core}; CPU seconds min / median / max")
        for name, _ in cases:
            row = []
            for build in builds:
                t = times[(name, build)]
                row.append(f"{build} {min(t):.3f} / {statistics.median(t):.3f} / {max(t):.3f}")
            speed = statistics.median(times[(name, 'before')]) / statistics.median(
                times[(name, 'after')])
            before, after = outs[(name, "before")], outs[(name, "after")]
            sb, sa = os.path.getsize(before), os.path.getsize(after)
            same = open(before, "rb").read() == open(after, "rb").read()
            print(f"{name}: " + "; ".join(row) + f"; x{speed:.2f} faster (medians)")
            print(f"  bytes {sb} -> {sa} ({sa / sb:.3f}x){', identical' if same else ''}")


if __name__ == "__main__":
    main()

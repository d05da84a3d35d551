#!/usr/bin/env python3
"""Peak memory and time of `flitool export` into WebP, APNG and GIF, two builds.

    export_memory.py OLD_FLITOOL NEW_FLITOOL FILE [--formats webp,apng,gif]
                     [--rounds N] [--cpu C]

Each build exports FILE into each format, pinned to CPU C with taskset, the
two builds taking turns for N rounds; /usr/bin/time gives the peak resident
set size, the user and system CPU time and the wall time of each run.
Prints min, median and max of each, and whether the two builds wrote the
same bytes. A long file shows what an export keeps: `flitool make --dither
-o long.fli` from 3,072 testsrc2 pictures of 320x200 (ffmpeg -f lavfi -i
testsrc2=size=320x200 -frames:v 3072 f%04d.png) makes one whose WebP is
23.5 MB. Everything is written into a temporary folder.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile


def measure(flitool, source, out, cpu):
    r = subprocess.run(
        ["/usr/bin/time", "-f", "%M %U %S %e", "taskset", "-c", str(cpu), flitool, "export", "-q",
         source, out],
        capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"{flitool} export {source} {out}: status {r.returncode}\n{r.stderr[-2000:]}")
    kib, user, system, wall = r.stderr.strip().splitlines()[-1].split()
    return int(kib) / 1024, float(user), float(system), float(wall)


def spread(values, unit):
    return (f"{min(values):.1f} / {statistics.median(values):.1f} / {max(values):.1f} {unit}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("file")
    parser.add_argument("--formats", default="webp,apng,gif")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=2)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        for fmt in args.formats.split(","):
            runs = {"old": [], "new": []}
            outs = {}
            for _ in range(args.rounds):
                for name in ("old", "new"):
                    outs[name] = os.path.join(work, f"{name}.{fmt}")
                    runs[name].append(measure(getattr(args, name), args.file, outs[name],
                                              args.cpu))
            same = filecmp.cmp(outs["old"], outs["new"], shallow=False)
            print(f"{fmt}: {os.path.getsize(outs['new'])} bytes, "
                  f"{'the same' if same else 'NOT the same'} from both builds")
            for name in ("old", "new"):
                rss, user, system, wall = (list(column) for column in zip(*runs[name]))
                print(f"  {name}: peak RSS {spread(rss, 'MiB')}, user {spread(user, 's')}, "
                      f"system {spread(system, 's')}, wall {spread(wall, 's')} "
                      f"(min / median / max)")


if __name__ == "__main__":
    main()

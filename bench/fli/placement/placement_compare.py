"""The frame decoders of two trees in one program, at eight placements.

    python3 bench/fli/placement/placement_compare.py [--rounds N] [--portable]
                                                     BEFORE_BUILD AFTER_BUILD

Each BUILD is a Release build directory of a tree. Where the linker puts the
decoder moves its speed on short-packet pictures by a tenth or more, and two
separately built benchmark programs each show one placement only. This
compiles both trees' format libraries as their builds do (the commands come
from each build's compile_commands.json), renames their namespaces so that
both fit in one program, and links that program eight times with padding of
different sizes in front of each decoder. Each program times the two
decoders in turn on the same frame (see driver.cpp), and on all the frames
of each FLI or FLC file given with --file (FLC where both trees decode
it). Prints, per frame, the
fastest time of each side at each placement and the ratio of the geometric
means over the placements, and the geometric mean over the placements of
the median of each round's ratio (the two sides are timed back to back,
so this one holds on a machine under load). With --portable, a tree whose decoder can store
its packets with masked vector moves is made to use its portable loops.
"""
import argparse
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = ("copy", "literal", "run", "short")
PLACEMENTS = 8


def library_objects(build, side, work, portable):
    """Compiles the build's cinaro_fli sources with the namespace renamed."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    objects = []
    source_dir = None
    for entry in commands:
        args = shlex.split(entry["command"])
        out = args[args.index("-o") + 1]
        if "cinaro_fli.dir" not in out:
            continue
        obj = os.path.join(work, f"{side}_{len(objects)}.o")
        args[args.index("-o") + 1] = obj
        args.insert(1, f"-Dcinaro=cinaro_{side}")
        subprocess.run(args, cwd=entry["directory"], check=True)
        objects.append(obj)
        include = next(a[2:] for a in args if a.startswith("-I"))
        source_dir = include
    shim = os.path.join(work, f"{side}_shim.o")
    with open(os.path.join(source_dir, "cinaro", "fli", "decoder.h")) as f:
        has_masked = "useMaskedMoves" in f.read()
    flags = ["-DPORTABLE_MOVES"] if portable and has_masked else []
    if os.path.exists(os.path.join(source_dir, "cinaro", "fli", "flc.h")):
        flags.append(f"-DDECODE_FLC_SYMBOL=decode_flc_{side}")
    subprocess.run(["c++", "-O3", "-DNDEBUG", "-std=c++20", f"-I{source_dir}",
                    f"-Dcinaro=cinaro_{side}", f"-DDECODE_SYMBOL=decode_{side}", *flags, "-c",
                    os.path.join(HERE, "shim.cpp"), "-o", shim], check=True)
    return objects + [shim]


def pad(work, name, size):
    src = os.path.join(work, f"{name}.s")
    with open(src, "w") as f:
        f.write('.section .note.GNU-stack,"",@progbits\n.text\n.p2align 7\n'
                f"{name}:\n.skip {size + 1}, 0x90\n")
    obj = os.path.join(work, f"{name}.o")
    subprocess.run(["as", src, "-o", obj], check=True)
    return obj


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=60)
    ap.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    ap.add_argument("--portable", action="store_true",
                    help="time the portable loops of a tree that has masked moves")
    ap.add_argument("--file", action="append", default=[],
                    help="a FLI or FLC file whose frames, all in turn, are timed as well")
    ap.add_argument("before")
    ap.add_argument("after")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        before = library_objects(os.path.abspath(args.before), "before", work, args.portable)
        after = library_objects(os.path.abspath(args.after), "after", work, args.portable)
        driver = os.path.join(work, "driver.o")
        subprocess.run(["c++", "-O3", "-DNDEBUG", "-std=c++20", "-c",
                        os.path.join(HERE, "driver.cpp"), "-o", driver], check=True)
        programs = []
        for i in range(PLACEMENTS):
            program = os.path.join(work, f"driver{i}")
            subprocess.run(["c++", driver, pad(work, f"pad_after{i}", 16 * i), *after,
                            pad(work, f"pad_before{i}", (48 * i + 16) % 128), *before,
                            "-o", program], check=True)
            programs.append(program)
        pattern = re.compile(r"before min (\d+) .*after min (\d+) .*paired x([0-9.]+)")
        print(f"fastest ns per frame (a file: per pass over its frames) at each of {PLACEMENTS} placements, {args.rounds} rounds each")
        for kind in (*KINDS, *map(os.path.abspath, args.file)):
            mins = []
            for program in programs:
                out = subprocess.run(["taskset", "-c", str(args.cpu), program, kind,
                                      str(args.rounds)], capture_output=True, text=True,
                                     check=True).stdout
                m = pattern.search(out)
                if not m:
                    raise RuntimeError(f"unexpected output: {out}")
                mins.append((float(m.group(1)), float(m.group(2)), float(m.group(3))))
            b = [m[0] for m in mins]
            a = [m[1] for m in mins]
            ratio = statistics.geometric_mean(a) / statistics.geometric_mean(b)
            # Each round times the two sides back to back, so the median of
            # the rounds' ratios holds where load from elsewhere moves the
            # fastest times of whole placements.
            paired = statistics.geometric_mean([m[2] for m in mins])
            print(f"--- {kind}\n    before {' '.join(f'{v:.0f}' for v in b)}\n"
                  f"    after  {' '.join(f'{v:.0f}' for v in a)}\n"
                  f"    after/before, geometric means: x{ratio:.3f}; "
                  f"of the rounds' ratios: x{paired:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

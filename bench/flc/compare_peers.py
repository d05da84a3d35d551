"""FLC and FLI decode throughput of flitool bench against the peers'
decoders, pinned to one core, in interleaved rounds.

    python3 bench/flc/compare_peers.py [--build DIR]... [--rounds N] [--cpu C]
                                       [--seconds S] [--ffmpeg-program]
                                       [--load CPU]... FILE...

DIR is a release build (default build/release); given more than once (the
build before a change and the one after), each build's flitool takes its
turn in every round. The peers:
- avcodec: the peer library's decoder alone (bin/avcodec_peer of the first
  build, made where its development packages are installed): the file is
  demuxed into packets in memory first and only the decoding is timed, as
  flitool bench reads the file into memory before its clock starts;
- pillow: Pillow's reader, opening the file again for each pass (its
  reading of the file is timed with its decoding);
- ffmpeg, with --ffmpeg-program: the whole program with -stream_loop and a
  null output, demuxing and frame handling included.
Each round runs the decoders in turn on each FILE; each decodes all the
file's frames, the ring frame included, over as many passes as take it
about S seconds (measured once before the rounds), and reports frames per
second. Prints min / median / max per decoder, the ratios of the medians
and the median of each round's ratio. A peer that is not installed, or that cannot read a file, is left
out.

--load CPU (once per core) keeps that core copying 32 MiB over and over
while the decoders run, so that they share the last-level cache and
the memory with a known load: a busy machine that each run meets alike, in
place of whatever else the machine happens to be doing.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys

PILLOW = r"""
import sys, time
from PIL import Image
path, passes = sys.argv[1], int(sys.argv[2])
frames = 0
start = time.perf_counter()
for _ in range(passes):
    with Image.open(path) as im:
        while True:
            im.load()
            frames += 1
            try:
                im.seek(im.tell() + 1)
            except EOFError:
                break
print(frames / (time.perf_counter() - start))
"""


# Copies 32 MiB back and forth between two blocks, again and again: what a
# busy neighbour does to the shared cache and the memory.
LOAD = r"""
a, b = bytearray(32 << 20), bytearray(32 << 20)
while True:
    a[:] = b
    b[:] = a
"""


def pinned(cpu, *args):
    return subprocess.run(["taskset", "-c", str(cpu), *args], capture_output=True, text=True,
                          check=True, stdin=subprocess.DEVNULL)


def ours(build, cpu, path, passes):
    out = pinned(cpu, os.path.join(build, "bin", "flitool"), "bench", path, "--loops",
                 str(passes)).stdout
    return float(re.search(r": ([0-9.]+) frames/s", out).group(1))


def avcodec(peer, cpu, path, passes):
    out = pinned(cpu, peer, path, str(passes)).stdout
    return float(re.search(r": ([0-9.]+) frames/s", out).group(1))


def ffmpeg(cpu, path, passes):
    log = pinned(cpu, "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-benchmark",
                 "-threads", "1", "-stream_loop", str(passes - 1), "-i", path, "-f", "null",
                 "-").stderr
    frames = int(re.findall(r"frame= *([0-9]+)", log)[-1])
    rtime = float(re.findall(r"rtime=([0-9.]+)", log)[-1])
    return frames / rtime


def python_with_pillow():
    """This interpreter, or the system's, whichever has Pillow."""
    for python in (sys.executable, "/usr/bin/python3"):
        if shutil.which(python) and subprocess.run([python, "-c", "import PIL"],
                                                   capture_output=True).returncode == 0:
            return python
    return None


def pillow(python, cpu, path, passes):
    return float(pinned(cpu, python, "-c", PILLOW, path, str(passes)).stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--cpu", type=int, default=(os.cpu_count() or 1) - 1)
    ap.add_argument("--seconds", type=float, default=0.4,
                    help="time each decoder takes a round, about")
    ap.add_argument("--ffmpeg-program", action="store_true",
                    help="time the whole ffmpeg program as well")
    ap.add_argument("--load", type=int, action="append", default=[], metavar="CPU",
                    help="keep this core copying memory while the decoders run")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    builds = args.build or ["build/release"]
    loads = [subprocess.Popen(["taskset", "-c", str(cpu), sys.executable, "-c", LOAD],
                              stdin=subprocess.DEVNULL) for cpu in args.load]
    try:
        compare(args, builds)
    finally:
        for load in loads:
            load.kill()
            load.wait()


def compare(args, builds):
    sides = {}
    for build in builds:
        name = "flitool" if len(builds) == 1 else f"flitool {build}"
        sides[name] = lambda p, n, build=build: ours(build, args.cpu, p, n)
    ours_names = list(sides)
    peer = os.path.join(builds[0], "bin", "avcodec_peer")
    if os.access(peer, os.X_OK):
        sides["avcodec"] = lambda p, n: avcodec(peer, args.cpu, p, n)
    if args.ffmpeg_program and shutil.which("ffmpeg"):
        sides["ffmpeg"] = lambda p, n: ffmpeg(args.cpu, p, n)
    python = python_with_pillow()
    if python:
        sides["pillow"] = lambda p, n: pillow(python, args.cpu, p, n)

    flitool = os.path.join(builds[0], "bin", "flitool")
    for path in args.files:
        info = subprocess.run([flitool, "info", path], capture_output=True, text=True).stdout
        # A FLI's picture is always 320x200; its info has no picture line.
        size = re.search(r"picture +([0-9]+)x([0-9]+)", info)
        width, height = map(int, size.groups()) if size else (320, 200)
        probe = pinned(args.cpu, flitool, "bench", path, "--loops", "1").stdout
        per_pass = int(re.search(r": ([0-9]+) frames? x", probe).group(1))
        # Each decoder gets the passes that take it about the same time, so
        # that neither the fastest one's run is too short to time nor the
        # slowest one's too long.
        passes = {}
        results = {}
        for name, run in sides.items():
            try:
                fps = run(path, max(1, int(2000 / per_pass)))
            except subprocess.CalledProcessError:
                results[name] = None
                continue
            passes[name] = max(1, int(args.seconds * fps / per_pass))
            results[name] = []
        for _ in range(args.rounds):
            for name, run in sides.items():
                if results[name] is None:
                    continue
                try:
                    results[name].append(run(path, passes[name]))
                except subprocess.CalledProcessError:
                    results[name] = None
        load = f", cores {','.join(map(str, args.load))} copying memory" if args.load else ""
        print(f"{path} ({width}x{height}, {per_pass} frames): frames/s, "
              f"min / median / max over {args.rounds} rounds, cpu {args.cpu}{load}")
        for name, fps in results.items():
            if fps is None:
                print(f"  {name}: cannot read the file")
                continue
            print(f"  {name:8} {min(fps):10.0f} {statistics.median(fps):10.0f} "
                  f"{max(fps):10.0f}  ({passes[name]} passes)")
        # The load of a shared machine drifts from round to round; the
        # ratio within each round, of runs moments apart, drifts less.
        for mine in ours_names:
            if not results[mine]:
                continue
            base = statistics.median(results[mine])
            for name, fps in results.items():
                if name not in ours_names and fps:
                    paired = statistics.median(a / b for a, b in zip(results[mine], fps))
                    print(f"  {mine} / {name}: {base / statistics.median(fps):.2f}x medians, "
                          f"{paired:.2f}x median of the rounds' ratios")


if __name__ == "__main__":
    main()

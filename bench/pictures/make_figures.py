#!/usr/bin/env python3
"""Figures for `flitool make` on truecolour video: quality, size and speed.

    make_figures.py FLITOOL [--frames N] [--speed-frames N] [--rounds N] [--cpu C]

A test clip from ffmpeg's testsrc2 source, at 320x200 and 640x480, is made
into a FLI and a FLC, exported back and compared with its source by PSNR,
beside ffmpeg's two-pass GIF (palettegen, paletteuse) of the same frames.
A FLI holds 320x200, so the 640x480 clip is compared at 320x200, its
source scaled there with the area filter (the loss measured is then the
palette's, as for the GIF made from the same scaled frames). Then the
size with one palette against one palette per frame, and the time of make
from many truecolour frames beside ffmpeg's GIF from the same frames, both
pinned to one CPU, run in alternating rounds (min, median, max seconds).
Everything is written into a temporary folder.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(args, **kw):
    r = subprocess.run(args, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"{' '.join(args)}: status {r.returncode}\n{r.stderr[-2000:]}")
    return r


def ffmpeg(*args):
    return run(["ffmpeg", "-hide_banner", "-loglevel", "info", "-y", *args])


def clip(folder, size, frames):
    os.makedirs(folder)
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={size}:rate=25", "-frames:v", str(frames),
           os.path.join(folder, "%04d.png"))


def scaled(source, folder, size):
    os.makedirs(folder)
    w, h = size.split("x")
    ffmpeg("-i", os.path.join(source, "%04d.png"), "-vf", f"scale={w}:{h}:flags=area",
           os.path.join(folder, "%04d.png"))


def psnr(pictures, reference, frames):
    r = ffmpeg("-i", pictures, "-i", os.path.join(reference, "%04d.png"),
               "-lavfi", f"[0:v]trim=end_frame={frames}[a];[1:v]trim=end_frame={frames}[b];"
               "[a][b]psnr", "-f", "null", "-")
    m = re.search(r"PSNR .*average:([0-9.inf]+)", r.stderr)
    return float(m.group(1)) if m else float("nan")


def pngs(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".png"))


def make(flitool, out, inputs, *options):
    run([flitool, "--quiet", "make", "-o", out, *options, *inputs])


def export(flitool, animation, folder):
    run([flitool, "--quiet", "export", animation, folder])
    return os.path.join(folder, "frame-%04d.png")


def gif(source, out):
    ffmpeg("-i", os.path.join(source, "%04d.png"), "-vf",
           "split[a][b];[a]palettegen[p];[b][p]paletteuse", out)


def quality(flitool, work, frames):
    print(f"Quality: PSNR (dB, mean over {frames} frames) against the source")
    print(f"  {'clip':<10} {'compared at':<12} {'FLI':>7} {'FLC':>7} {'GIF':>7}")
    for size in ("320x200", "640x480"):
        base = os.path.join(work, size)
        source = os.path.join(base, "src")
        clip(source, size, frames)
        reference = source
        if size != "320x200":
            reference = os.path.join(base, "ref")
            scaled(source, reference, "320x200")
        fli = os.path.join(base, "out.fli")
        make(flitool, fli, pngs(source))
        fli_db = psnr(export(flitool, fli, os.path.join(base, "fli")), reference, frames)
        # The FLC keeps the clip's size; compared at the FLI's size too, so
        # that the three columns measure the same pictures.
        flc = os.path.join(base, "out.flc")
        make(flitool, flc, pngs(reference))
        flc_db = psnr(export(flitool, flc, os.path.join(base, "flc")), reference, frames)
        out_gif = os.path.join(base, "out.gif")
        gif(reference, out_gif)
        gif_db = psnr(out_gif, reference, frames)
        print(f"  {size:<10} {'320x200':<12} {fli_db:7.2f} {flc_db:7.2f} {gif_db:7.2f}")
        if size != "320x200":
            flc_full = os.path.join(base, "full.flc")
            make(flitool, flc_full, pngs(source))
            full_db = psnr(export(flitool, flc_full, os.path.join(base, "flcfull")), source,
                           frames)
            full_gif = os.path.join(base, "full.gif")
            gif(source, full_gif)
            print(f"  {size:<10} {size:<12} {'-':>7} {full_db:7.2f} "
                  f"{psnr(full_gif, source, frames):7.2f}")


def sizes(flitool, work):
    print("Size: one palette against one palette per frame (bytes)")
    for size in ("320x200", "640x480"):
        source = os.path.join(work, size, "src")
        for ext in ("fli", "flc"):
            one = os.path.join(work, size, f"one.{ext}")
            per = os.path.join(work, size, f"per.{ext}")
            make(flitool, one, pngs(source))
            make(flitool, per, pngs(source), "--palette", "per-frame")
            a, b = os.path.getsize(one), os.path.getsize(per)
            print(f"  {size} {ext.upper()}: one {a:,}  per-frame {b:,}  ({b / a:.2f}x)")


def speed(flitool, work, frames, rounds, cpu):
    source = os.path.join(work, "speed")
    clip(source, "320x200", frames)
    inputs = pngs(source)
    pin = ["taskset", "-c", str(cpu)]
    jobs = {
        "flitool make (FLI)": pin + [flitool, "--quiet", "make", "-o",
                                      os.path.join(work, "speed.fli"), *inputs],
        "ffmpeg GIF (2-pass)": pin + ["ffmpeg", "-loglevel", "error", "-y", "-threads", "1",
                                      "-i", os.path.join(source, "%04d.png"), "-vf",
                                      "split[a][b];[a]palettegen[p];[b][p]paletteuse",
                                      os.path.join(work, "speed.gif")],
    }
    times = {name: [] for name in jobs}
    for _ in range(rounds):
        for name, args in jobs.items():
            start = time.perf_counter()
            run(args)
            times[name].append(time.perf_counter() - start)
    print(f"Speed: {frames} truecolour 320x200 PNGs, pinned to CPU {cpu}, {rounds} rounds "
          "alternating (seconds, min / median / max)")
    for name, t in times.items():
        print(f"  {name:<22} {min(t):6.2f} / {statistics.median(t):6.2f} / {max(t):6.2f}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("flitool")
    p.add_argument("--frames", type=int, default=300)
    p.add_argument("--speed-frames", type=int, default=1000)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--cpu", type=int, default=2)
    p.add_argument("--only", choices=["quality", "sizes", "speed"])
    a = p.parse_args()
    flitool = os.path.abspath(a.flitool)
    work = tempfile.mkdtemp(prefix="make-figures-")
    try:
        if a.only in (None, "quality", "sizes"):
            quality(flitool, work, a.frames)
        if a.only in (None, "sizes"):
            sizes(flitool, work)
        if a.only in (None, "speed"):
            speed(flitool, work, a.speed_frames, a.rounds, a.cpu)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

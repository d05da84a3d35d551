#!/usr/bin/python3
"""Makes a FLC of some PNG pictures with flitool and checks that three
readers show exactly those pictures: flitool's own (export), ffmpeg and
Pillow. Prints one line per reader; the exit status is 1 on any mismatch.

flitool and ffmpeg are compared in colours. Pillow applies only the first
frame's palette (later colour chunks are left out of its frames), so it is
compared in palette indices, against the indices of flitool's export.

usage: bench/encode/flc_readback.py FLITOOL PNG...
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def rgb_of_png(path):
    with Image.open(path) as im:
        return im.convert("RGB").tobytes()


def main():
    flitool, pngs = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as work:
        flc = os.path.join(work, "made.flc")
        subprocess.run([flitool, "make", "-o", flc, *pngs], check=True, stdout=subprocess.DEVNULL)
        expected = [rgb_of_png(p) for p in pngs]
        width, height = Image.open(pngs[0]).size
        frame = width * height * 3

        subprocess.run([flitool, "export", flc, os.path.join(work, "out")], check=True,
                       stdout=subprocess.DEVNULL)
        names = sorted(os.listdir(os.path.join(work, "out")))
        ours = [rgb_of_png(os.path.join(work, "out", name)) for name in names]
        our_indices = []
        for name in names:
            with Image.open(os.path.join(work, "out", name)) as im:
                our_indices.append(im.tobytes())

        raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", flc, "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        ffmpeg = [raw[i:i + frame] for i in range(0, len(raw), frame)]

        pillow = []
        with Image.open(flc) as im:
            try:
                while True:
                    pillow.append(im.tobytes())
                    im.seek(im.tell() + 1)
            except EOFError:
                pass

        bad = False
        for name, frames, want in (("flitool", ours, expected), ("ffmpeg", ffmpeg, expected),
                                   ("Pillow", pillow, our_indices[:len(expected)])):
            shown = frames[:len(expected)]
            wrong = [n + 1 for n, (a, b) in enumerate(zip(shown, want)) if a != b]
            ok = len(shown) == len(expected) and not wrong
            bad = bad or not ok
            print(f"{name}: {len(shown)} of {len(expected)} frames,",
                  "all exact" if ok else f"frames differing: {wrong[:10]}")
        print(f"FLC: {os.path.getsize(flc)} bytes")
        return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

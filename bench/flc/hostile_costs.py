"""Time and memory that small hostile inputs cost flitool, for one or more
builds side by side.

    python3 bench/flc/hostile_costs.py [--timeout S] BUILD...

Writes its inputs to a temporary folder:
- black.flc: one 8192x8192 frame of 65,534 BLACK chunks (393 KB);
- copies.fli: 201 frames, each 10,840 FLI_COPY chunks of 6 bytes, whose
  payloads run on to the frame's end (13 MB);
- big.flc: four 8192x8192 COPY frames and the ring frame (320 MB), for the
  memory `info` takes to read it.
Prints the seconds of `info` and `bench --loops 1` on each, and the peak
resident memory of `info` on big.flc. A run past the timeout is shown as
such.
"""
import argparse
import os
import struct
import subprocess
import tempfile
import time


def flc_header(frames, width, height, first, second, total):
    h = bytearray(128)
    struct.pack_into("<IHHHHHHI", h, 0, total & 0xFFFFFFFF, 0xAF12, frames, width, height, 8, 3,
                     40)
    struct.pack_into("<II", h, 80, first, second)
    return bytes(h)


def frame(chunks):
    body = b"".join(chunks)
    return struct.pack("<IHH8x", 16 + len(body), 0xF1FA, len(chunks)) + body


def write_inputs(folder):
    black = frame([struct.pack("<IH", 6, 13)] * 65534)
    with open(os.path.join(folder, "black.flc"), "wb") as f:
        f.write(flc_header(1, 8192, 8192, 128, 128 + len(black), 128 + len(black)) + black)

    copies = frame([struct.pack("<IH", 6, 16)] * ((65057 - 16) // 6))
    h = bytearray(128)
    struct.pack_into("<IHhHHHHh", h, 0, 128 + 201 * len(copies), 0xAF11, 200, 320, 200, 8, 0, 5)
    with open(os.path.join(folder, "copies.fli"), "wb") as f:
        f.write(bytes(h) + copies * 201)

    pixels = bytes(8192 * 8192)
    big = frame([struct.pack("<IH", 6 + len(pixels), 16) + pixels])
    with open(os.path.join(folder, "big.flc"), "wb") as f:
        f.write(flc_header(4, 8192, 8192, 128, 128 + len(big), 128 + 5 * len(big)))
        for _ in range(5):
            f.write(big)


def timed(args, timeout):
    start = time.perf_counter()
    try:
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=timeout)
    except subprocess.TimeoutExpired:
        return f"over {timeout} s"
    return f"{time.perf_counter() - start:.2f} s"


def peak_kb(args):
    """The peak resident set of one run, from a child of its own."""
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(args[0], args)
    _, _, usage = os.wait4(pid, 0)
    return usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("builds", nargs="+")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        write_inputs(folder)
        for build in args.builds:
            flitool = os.path.join(build, "bin", "flitool")
            print(build)
            for name in ("black.flc", "copies.fli"):
                path = os.path.join(folder, name)
                print(f"  {name}: info {timed([flitool, 'info', path], args.timeout)}, "
                      f"bench {timed([flitool, 'bench', path, '--loops', '1'], args.timeout)}")
            big = os.path.join(folder, "big.flc")
            print(f"  big.flc ({os.path.getsize(big)} bytes): info peak "
                  f"{peak_kb([flitool, 'info', big]) // 1024} MiB")


if __name__ == "__main__":
    main()

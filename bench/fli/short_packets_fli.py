"""Writes a FLI file whose pictures are made of the shortest packets: each
frame one FLI_BRUN chunk whose lines are 160 packets of one pixel, runs
and literals alternating, then two runs to the line's end: the most that
keeps a frame within the player's 65057 bytes (the "short" picture of
bench/fli/placement/driver.cpp has 255, too many for a file), with every
line whole, as some readers need. The first frame sets palette entry 0
too. For peers that read files only.

    python3 bench/fli/short_packets_fli.py OUT.fli [FRAMES]

The ring frame repeats the first; every frame has fresh pixels.
"""
import random
import struct
import sys


def chunk(kind, payload):
    if len(payload) % 2:
        payload += b"\0"
    return struct.pack("<IH", 6 + len(payload), kind) + payload


def frame(chunks):
    body = b"".join(chunks)
    return struct.pack("<IHH8x", 16 + len(body), 0xF1FA, len(chunks)) + body


def brun(rng):
    out = bytearray()
    for _ in range(200):
        out.append(162)
        for p in range(160):
            # A run of 1 (size 1) or a literal of 1 (size -1), and its byte.
            out += bytes((1 if p % 2 else 0xFF, rng.randrange(256)))
        out += bytes((127, rng.randrange(256), 33, rng.randrange(256)))
    return bytes(out)


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    rng = random.Random(3)
    colours = struct.pack("<HBB", 1, 0, 1) + bytes(rng.randrange(64) for _ in range(3))
    frames = [frame([chunk(11, colours), chunk(15, brun(rng))])]
    frames += [frame([chunk(15, brun(rng))]) for _ in range(count - 1)]
    frames.append(frames[0])
    body = b"".join(frames)
    header = struct.pack("<IHHHHHHH", 128 + len(body), 0xAF11, count, 320, 200, 8, 0, 5)
    with open(path, "wb") as f:
        f.write(header.ljust(128, b"\0") + body)


if __name__ == "__main__":
    main()

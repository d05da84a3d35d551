#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into fuzz/seeds/.

decode_frame/ gets single frames (a frame header and its chunks), info/ gets
whole files. Each seed is small and covers one chunk type or reader check, so
that the fuzzer starts from every branch instead of finding them by chance.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
COLOR, LC, BLACK, BRUN, COPY = 11, 12, 13, 15, 16


def chunk(kind, payload, size=None):
    return struct.pack("<IH", len(payload) + 6 if size is None else size, kind) + payload


def frame(chunks, count=None, size=None, magic=0xF1FA):
    body = b"".join(chunks)
    head = struct.pack("<iHh8x", len(body) + 16 if size is None else size, magic,
                       len(chunks) if count is None else count)
    return head + body


def fli(frames, frame_count=None, speed=5, magic=0xAF11):
    body = b"".join(frames)
    count = len(frames) - 1 if frame_count is None else frame_count
    head = struct.pack("<IHhHHHHh", 128 + len(body), magic, count, 320, 200, 8, 0, speed)
    return head + bytes(128 - len(head)) + body


def color(packets):
    out = struct.pack("<H", len(packets))
    for skip, levels in packets:
        n = len(levels) // 3
        out += bytes([skip, n & 0xFF]) + bytes(levels)
    return out


def lc(first, lines):
    out = struct.pack("<HH", first, len(lines))
    for packets in lines:
        out += bytes([len(packets)])
        for skip, size, data in packets:
            out += bytes([skip, size & 0xFF]) + bytes(data)
    return out


def brun(lines):
    out = b""
    for packets in lines:
        out += bytes([len(packets)])
        for size, data in packets:
            out += bytes([size & 0xFF]) + bytes(data)
    return out


def stripes(height=200):
    return brun([[(127, [y]), (127, [y]), (66, [y])] for y in range(height)])


FRAMES = {
    "empty": frame([]),
    "color_two_packets": frame([chunk(COLOR, color([(1, [1, 2, 3, 4, 5, 6]), (3, [7, 8, 9])]))]),
    "color_full": frame([chunk(COLOR, color([(0, [i % 64 for i in range(768)])]))]),
    "lc_runs_and_literals": frame([chunk(LC, lc(10, [[(5, 2, [1, 2]), (3, -4, [3])], [], [(250, 80, list(range(80)))]]))]),
    "lc_bottom": frame([chunk(LC, lc(199, [[(250, -100, [5])]]))]),
    "brun_picture": frame([chunk(BRUN, stripes())]),
    "brun_literals": frame([chunk(BRUN, brun([[(-128, list(range(128))), (0, [9]), (-64, [1] * 64)]]))]),
    "black_then_unknown_then_lc": frame([chunk(BLACK, b""), chunk(14, b"\x01\x02\x03"), chunk(LC, lc(0, [[(0, 1, [7])]]))]),
    "copy_short": frame([chunk(COPY, bytes(range(256)) * 4)]),
    "chunk_past_frame": frame([chunk(LC, lc(0, [[(0, 1, [7])]]), size=900)]),
    "chunk_size_small": frame([chunk(BLACK, b"", size=3), chunk(BLACK, b"")]),
    "count_beyond_chunks": frame([chunk(BLACK, b"")], count=9),
}

FILES = {
    "clean": fli([frame([chunk(COLOR, color([(0, [63, 0, 0])])), chunk(LC, lc(0, [[(0, 1, [1])]]))]),
                  frame([chunk(LC, lc(0, [[(0, 1, [2])]]))]),
                  frame([chunk(LC, lc(0, [[(0, 1, [1])]]))])]),
    "brun_and_ring": fli([frame([chunk(BRUN, stripes())]), frame([chunk(LC, lc(3, [[(9, -9, [4])]]))]),
                          frame([chunk(BRUN, stripes())])]),
    "missing_ring": fli([frame([chunk(BLACK, b"")]), frame([])], frame_count=3),
    "size_over_limit": fli([frame([], size=70000), frame([])]),
    "size_below_header": fli([frame([], size=8), frame([]), frame([])], frame_count=2),
    "bad_frame_magic": fli([frame([]), frame([], magic=0x1234)]),
    "not_fli": fli([frame([])], magic=0xAF12),
    "short_header": b"\x00" * 40,
}


def write(folder, items, suffix):
    path = os.path.join(HERE, "seeds", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in items.items():
        with open(os.path.join(path, name + suffix), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("decode_frame", FRAMES, ".bin")
    write("info", FILES, ".fli")

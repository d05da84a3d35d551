#!/usr/bin/env python3
"""Writes the small seed inputs of the FLC fuzz target into fuzz/seeds/flc/.

Each seed is a whole FLC file that covers one chunk type, opcode or walk
check, so that the fuzzer starts from every branch.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
COLOR_256, DELTA_FLC, COLOR_64, DELTA_FLI, BLACK, BYTE_RUN, COPY, PSTAMP = 4, 7, 11, 12, 13, 15, 16, 18


def chunk(kind, payload, size=None):
    return struct.pack("<IH", len(payload) + 6 if size is None else size, kind) + payload


def frame(chunks, count=None, size=None):
    body = b"".join(chunks)
    head = struct.pack("<IHH8x", len(body) + 16 if size is None else size, 0xF1FA,
                       len(chunks) if count is None else count)
    return head + body


def flc(frames, width, height, prefix=b"", frame_count=None, magic=0xAF12, depth=8):
    oframe1 = 128 + len(prefix)
    oframe2 = oframe1 + len(frames[0]) if len(frames) > 1 else 0
    body = prefix + b"".join(frames)
    count = max(len(frames) - 1, 1) if frame_count is None else frame_count
    head = struct.pack("<IHHHHHHIH", 128 + len(body), magic, count, width, height, depth, 3, 70, 0)
    head += bytes(38 - len(head)) + struct.pack("<HH", 1, 1)
    head += bytes(80 - len(head)) + struct.pack("<II", oframe1, oframe2)
    return head + bytes(128 - len(head)) + body


def w16(*words):
    return struct.pack("<%dH" % len(words), *words)


def brun(width, height, value):
    line = bytes([1]) + b"".join(bytes([min(127, width - x), value]) for x in range(0, width, 127))
    return line * height


def seeds():
    palette = chunk(COLOR_256, w16(1) + bytes([0, 0]) + bytes(range(256)) * 3)
    first = frame([palette, chunk(BYTE_RUN, brun(7, 5, 3))])
    yield "brun_and_ring", flc([first, frame([]), frame([])], 7, 5)
    yield "prefix_and_pstamp", flc(
        [frame([chunk(PSTAMP, w16(2, 2, 1) + chunk(COPY, bytes(4))), chunk(COPY, bytes(12))]),
         frame([])], 4, 3, prefix=chunk(0xF100, bytes(10)), frame_count=1)
    # Skip 1 line, last pixel, two packets; then a line with only its last pixel.
    delta = w16(2, 0xFFFF, 0x8011, 2) + bytes([0, 1, 5, 6, 2, 0xFF, 7, 8]) + w16(0x8022, 0)
    yield "delta_odd", flc([first, frame([chunk(DELTA_FLC, delta)]), frame([])], 7, 5)
    yield "delta_skip_past", flc([first, frame([chunk(DELTA_FLC, w16(1, 0xFFF0, 0))]), frame([])], 7, 5)
    yield "delta_opcode01", flc([first, frame([chunk(DELTA_FLC, w16(1, 0x4000))]), frame([])], 7, 5)
    yield "delta_fli_and_black", flc(
        [first, frame([chunk(DELTA_FLI, w16(1, 1) + bytes([1, 2, 0xFE, 9])), chunk(BLACK, b"")]),
         frame([])], 7, 5)
    yield "color64_copy_padded", flc(
        [frame([chunk(COLOR_64, w16(1) + bytes([3, 2, 63, 1, 32, 5, 6, 7])),
                chunk(COPY, bytes(range(16)))]), frame([])], 3, 4, frame_count=1)
    wide = bytes([0]) + bytes([1, 4]) * 300
    yield "brun_wide", flc([frame([chunk(BYTE_RUN, wide)])], 300, 1, frame_count=1)
    yield "chunk_past_frame", flc([frame([chunk(COPY, bytes(4), size=900)]), frame([])], 2, 2)
    yield "oframe1_past_end", flc([first], 7, 5)[:80] + struct.pack("<I", 99999) + flc([first], 7, 5)[84:]
    yield "width_1", flc([frame([chunk(DELTA_FLC, w16(1, 0x8005, 1) + bytes([0, 1, 1, 2]))])], 1, 2,
                         frame_count=1)
    yield "deep", flc([frame([])], 2, 2, magic=0xAF44)
    # Byte runs at width 7: a literal then a run; a run past the edge; a
    # literal past the edge; a literal cut off by the end of the chunk.
    odd_runs = (bytes([0, 0xFD, 1, 2, 3, 4, 9]) + bytes([0, 9, 5]) + bytes([0, 0xF8]) + bytes(range(8))
                + bytes([0, 0xF9, 1, 2]))
    yield "brun_literals_odd", flc([frame([palette, chunk(BYTE_RUN, odd_runs)]), frame([])], 7, 4)
    # DELTA_FLI at width 7 from line 1: literal and run packets, a run and a
    # literal past the edge, a skip past it, and more lines than the picture.
    lines = (bytes([2, 1, 3, 7, 8, 9, 2, 0xFE, 4]) + bytes([1, 5, 0xFC, 6]) + bytes([2, 3, 6]) + bytes(6)
             + bytes([1, 200, 1, 1]))
    yield "delta_fli_literals_odd", flc(
        [first, frame([chunk(DELTA_FLI, w16(1, 6) + lines)]), frame([])], 7, 5)
    # An empty literal past the edge, then a literal past it cut off by the
    # end of the chunk.
    yield "delta_fli_cut_past_edge", flc(
        [first, frame([chunk(DELTA_FLI, w16(0, 2) + bytes([2, 200, 0, 5, 5, 1, 2]))]), frame([])], 7, 5)


def main():
    out = os.path.join(HERE, "seeds", "flc")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name + ".flc"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

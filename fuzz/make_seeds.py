#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into fuzz/seeds/.

decode_frame/ gets single frames (a frame header and its chunks), info/ gets
whole files, gif/ and png/ get pictures for the inputs of flitool make. Each seed is small and covers one chunk type or reader check, so
that the fuzzer starts from every branch instead of finding them by chance.
"""
import os
import struct
import zlib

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


# ---- GIF ----

def gif_codes(indices):
    """LZW codes of 8-bit indices that never grow past 9 bits: a clear code
    before the table would need a wider code."""
    out, acc, bits = bytearray(), 0, 0

    def put(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += 9
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    for i, v in enumerate(indices):
        if i % 250 == 0:
            put(256)
        put(v)
    put(257)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return out + b"\x00"


def gif_image(left, top, w, h, indices, disposal=1, transparent=None, delay=10, local=None,
              interlaced=False):
    flags = (disposal << 2) | (1 if transparent is not None else 0)
    control = b"\x21\xF9\x04" + struct.pack("<BHB", flags, delay, transparent or 0) + b"\x00"
    packed = (0x40 if interlaced else 0) | ((0x80 | 7) if local else 0)
    head = b"\x2C" + struct.pack("<HHHHB", left, top, w, h, packed) + (bytes(local) if local else b"")
    return control + head + b"\x08" + sub_blocks(gif_codes(indices))


def gif(images, width=320, height=200, loop=True, background=0):
    table = bytes(v for i in range(256) for v in (i, 255 - i, (i * 7) & 255))
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, background, 0) + table
    if loop:
        head += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    return head + b"".join(images) + b"\x3B"


LOCAL = [(255 - i // 3) if i % 3 == 0 else 0 for i in range(768)]
GIFS = {
    "one_image": gif([gif_image(0, 0, 16, 8, [i % 7 for i in range(128)])]),
    "disposals": gif([gif_image(0, 0, 12, 12, [1] * 144, disposal=1),
                      gif_image(4, 4, 6, 6, [2, 0] * 18, disposal=2, transparent=0),
                      gif_image(2, 2, 5, 5, [3] * 25, disposal=3),
                      gif_image(0, 0, 3, 3, [4] * 9)], background=5),
    "local_table": gif([gif_image(0, 0, 8, 8, [1] * 64),
                        gif_image(2, 2, 4, 4, list(range(16)), local=LOCAL)]),
    "interlaced": gif([gif_image(0, 0, 4, 9, list(range(36)), interlaced=True)]),
    "past_the_edge": gif([gif_image(316, 196, 8, 8, [9] * 64)]),
    "no_width": gif([gif_image(0, 0, 0, 200, [], interlaced=True)]),
    "other_screen": gif([gif_image(0, 0, 4, 4, [1] * 16)], width=640, height=480),
    "small_screen": gif([gif_image(0, 0, 40, 30, [i % 5 for i in range(1200)]),
                         gif_image(30, 20, 20, 20, list(range(100)) * 4, local=LOCAL, disposal=2)],
                        width=40, height=30, background=3),
    "cut_short": gif([gif_image(0, 0, 16, 8, [i % 7 for i in range(128)])])[:-40],
}


# ---- PNG ----

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(colour_type, depth, rows, plte=None, extra=b"", interlace=0, width=320):
    ihdr = struct.pack(">IIBBBBB", width, len(rows), depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)
    body = png_chunk(b"IHDR", ihdr) + extra
    if plte is not None:
        body += png_chunk(b"PLTE", bytes(plte))
    body += png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b"")
    return b"\x89PNG\r\n\x1a\n" + body


def rows_of(width_bytes, value, height=200):
    return [bytes(value(x, y) for x in range(width_bytes)) for y in range(height)]


GREYS = [v for i in range(256) for v in (i, i, i)]
PNGS = {
    "palette8": png(3, 8, rows_of(320, lambda x, y: (x // 10 + y // 10) & 255), GREYS),
    "short_palette": png(3, 8, rows_of(320, lambda x, y: (x + y) % 5), GREYS[:12]),
    "palette2": png(3, 2, rows_of(80, lambda x, y: (x * 3 + y) & 255), GREYS[:12]),
    "grey4": png(0, 4, rows_of(160, lambda x, y: (x ^ y) & 255)),
    "rgb_few": png(2, 8, rows_of(960, lambda x, y: 255 if (x // 3 + y) % 4 == 0 else 0)),
    "rgba16": png(6, 16, rows_of(2560, lambda x, y: (x // 8 * 40) & 255)),
    "interlaced": png(3, 8, rows_of(320, lambda x, y: y & 255), GREYS, interlace=1),
    "text_chunk": png(0, 8, rows_of(320, lambda x, y: 7), extra=png_chunk(b"tEXt", b"Comment\x00hello")),
    "other_size": png(0, 8, rows_of(320, lambda x, y: 0))[:16] + struct.pack(">II", 64, 64) +
                  png(0, 8, rows_of(320, lambda x, y: 0))[24:],
    # Sizes other than 320x200, for the reader of FLC inputs.
    "odd_size_short_palette": png(3, 8, rows_of(37, lambda x, y: (x + y) % 6, 23), GREYS[:12],
                                  width=37),
    "odd_size_rgb_interlaced": png(2, 8, rows_of(150, lambda x, y: (x // 3 * 50) & 255, 9),
                                   width=50, interlace=1),
    "one_pixel_grey2": png(0, 2, rows_of(1, lambda x, y: 0x80, 1), width=1),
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
    write("gif", GIFS, ".gif")
    write("png", PNGS, ".png")

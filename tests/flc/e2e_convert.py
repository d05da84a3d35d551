"""End to end: a 320x200 FLC made here goes through `flitool convert` to FLI,
and cinaro, in a private Xvfb, shows exactly its picture in the colours the
conversion gave it. cinaro itself still refuses the FLC.

    python3 e2e_convert.py FLITOOL_BINARY CINARO_BINARY
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e_harness"))
sys.path.insert(0, os.path.join(HERE, "..", "cinaro"))
import xharness  # noqa: E402
import e2e_cinaro as player  # noqa: E402

COLOR_256, COPY = 4, 16


def chunk(kind, payload):
    return struct.pack("<IH", 6 + len(payload), kind) + payload


def frame(*chunks):
    body = b"".join(chunks)
    return struct.pack("<IHH8x", len(body) + 16, 0xF1FA, len(chunks)) + body


def flc(frames, speed_ms):
    header = bytearray(128)
    body = b"".join(frames)
    struct.pack_into("<IHHHHHHI", header, 0, 128 + len(body), 0xAF12, len(frames) - 1, 320, 200,
                     8, 3, speed_ms)
    struct.pack_into("<HH", header, 38, 6, 5)
    struct.pack_into("<II", header, 80, 128, 128 + len(frames[0]))
    return bytes(header) + body


def level8to6(v):
    return (v * 63 + 127) // 255


def main():
    flitool, player.CINARO = sys.argv[1], os.path.abspath(sys.argv[2])
    # 8-bit levels, most of which a FLI cannot hold exactly.
    pal8 = [(i, 255 - i, (i * 37) % 256) for i in range(256)]
    pix = player.picture(11)
    first = frame(chunk(COLOR_256, struct.pack("<HBB", 1, 0, 0) + bytes(v for e in pal8 for v in e)),
                  chunk(COPY, pix))
    with tempfile.TemporaryDirectory(prefix="flc-e2e-") as work:
        source = os.path.join(work, "still.flc")
        with open(source, "wb") as f:
            f.write(flc([first, frame(), frame(), frame()], 500))
        fli = os.path.join(work, "still.fli")
        r = subprocess.run([flitool, "convert", source, fli], capture_output=True, text=True)
        player.check(r.returncode == 0, f"convert: status {r.returncode}\n{r.stdout}{r.stderr}")
        player.check("speed 500 ms became 35 ticks (497.55 ms)" in r.stderr, r.stderr)
        player.check("rounded to the 6-bit levels of FLI" in r.stderr, r.stderr)

        pal6 = [tuple(level8to6(v) for v in e) for e in pal8]
        with xharness.XServer() as x:
            refused = player.Player(x, source)
            code, out, err = refused.finish()
            player.check(code == 1, f"cinaro on the FLC: status {code}, output {out!r}")
            player.no_sanitizer_report(err)

            p = player.Player(x, fli)
            win = x.wait_for_window("cinaro", proc=p.proc)
            geom = x.window_geometry(win)
            player.wait_for(lambda: player.picture_matches(x.screenshot(), geom, pix, pal6),
                            "the converted picture")
            player.escape_ends_cleanly(x, win, p)
    print("convert_then_play: ok")


if __name__ == "__main__":
    main()

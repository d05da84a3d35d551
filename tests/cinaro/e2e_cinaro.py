"""End-to-end tests of the cinaro binary in a private Xvfb: real key
presses, real close requests, real screenshots. Fixtures are small FLI files
written here.

    python3 e2e_cinaro.py CINARO_BINARY [TEST_NAME...]
    python3 e2e_cinaro.py --list | --list-software
"""
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_harness"))
import xharness  # noqa: E402

CINARO = None
TIMEOUT = 20.0

# --- FLI fixtures -------------------------------------------------------

FLI_COLOR, FLI_LC, FLI_BLACK, FLI_BRUN, FLI_COPY = 11, 12, 13, 15, 16


def chunk(kind, payload):
    return struct.pack("<IH", 6 + len(payload), kind) + payload


def frame(*chunks, size=None, magic=0xF1FA):
    body = b"".join(chunks)
    return struct.pack("<IHH8x", len(body) + 16 if size is None else size, magic,
                       len(chunks)) + body


def fli(frames, speed, frame_count=None):
    header = bytearray(128)
    count = len(frames) - 1 if frame_count is None else frame_count
    struct.pack_into("<HhHHH", header, 4, 0xAF11, count, 320, 200, 8)
    struct.pack_into("<h", header, 16, speed)
    return bytes(header) + b"".join(frames)


def palette(seed=0):
    """256 entries of 6-bit levels, all different."""
    return [((i + seed) % 64, (i // 4 + 3 * seed) % 64, 63 - (i + seed) % 64) for i in range(256)]


def color_chunk(pal):
    return chunk(FLI_COLOR, struct.pack("<HBB", 1, 0, 0) + bytes(v for e in pal for v in e))


def picture(seed=0):
    """8x8 blocks of different attributes, one pixel column of detail."""
    pix = bytearray(64000)
    for y in range(200):
        for x in range(320):
            pix[y * 320 + x] = ((x // 8) + (y // 8) * 40 + seed + (x % 2) * 128) % 256
    return bytes(pix)


def copy_chunk(pix):
    return chunk(FLI_COPY, pix)


def level8(v):
    return ((v & 63) * 255 + 31) // 63


class Fixtures:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="cinaro-e2e-")

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


# --- running the player -------------------------------------------------

class Player:
    def __init__(self, x, *names, cwd=None):
        env = dict(x.env if x else os.environ)
        env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1"
        if x is None:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen([CINARO, *names], env=env, cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, timeout=TIMEOUT):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out.decode("latin-1"), err.decode("latin-1")


def communicate_or_kill(p, timeout):
    """(stdout, stderr) of `p` once it ends; killed, and a failure, if it
    does not end in time."""
    try:
        return p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        raise AssertionError(f"{p.args[0]} did not end within {timeout} s")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def no_sanitizer_report(err):
    check("Sanitizer" not in err and "runtime error" not in err, "sanitizer report:\n" + err)


def windows(x, name="cinaro"):
    r = x.run("xdotool", "search", "--name", name, check=False)
    return r.stdout.split()


def wait_for(cond, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = cond()
        if v:
            return v
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what + " " +
                         getattr(picture_matches, "last_mismatch", ""))


def title(x, win):
    return x.run("xdotool", "getwindowname", win, check=False).stdout.strip()


def picture_matches(shot, geom, pix, pal):
    """Every pixel of the window on the screen is the nearest-neighbour
    scaled picture in the palette's colours, with black bars around the 4:3
    area."""
    wx, wy, ww, wh = geom
    if ww * 3 >= wh * 4:
        ph, pw = wh, wh * 4 // 3
    else:
        pw, ph = ww, ww * 3 // 4
    px, py = (ww - pw) // 2, (wh - ph) // 2
    rgb = [(level8(r), level8(g), level8(b)) for r, g, b in pal]
    cols = [dx * 320 // pw for dx in range(pw)]
    bad = 0
    for dy in range(min(wh, shot.height - wy)):
        row = shot.rgb[3 * ((wy + dy) * shot.width + wx):3 * ((wy + dy) * shot.width + wx + ww)]
        inside_y = py <= dy < py + ph
        sy = (dy - py) * 200 // ph if inside_y else 0
        for dx in range(min(ww, shot.width - wx)):
            got = tuple(row[3 * dx:3 * dx + 3])
            if inside_y and px <= dx < px + pw:
                want = rgb[pix[sy * 320 + cols[dx - px]]]
            else:
                want = (0, 0, 0)
            if got != want:
                bad += 1
                if bad == 1:
                    picture_matches.last_mismatch = f"pixel ({dx},{dy}): got {got}, want {want}"
    return bad == 0


def still_picture(fx, pal, pix):
    """A file whose first frame sets the palette and the picture and whose
    second changes nothing."""
    return fx.write("pic.fli", fli([frame(color_chunk(pal), copy_chunk(pix)), frame()], 10))


def escape_ends_cleanly(x, win, p):
    """Esc in the window ends playback: status 0, no output, no sanitizer
    report."""
    x.key(win, "Escape")
    code, out, err = p.finish()
    check((code, out) == (0, ""), f"status {code}, output {out!r}")
    no_sanitizer_report(err)


# --- the tests ----------------------------------------------------------

# Picture cases that run again with the program scaling the picture itself
# (CINARO_PRESENT=software), as on an X server without the rendering
# extension.
SOFTWARE_TOO = []


def software_too(fn):
    SOFTWARE_TOO.append(fn.__name__[5:])
    return fn


def test_usage():
    with xharness.XServer() as x:
        code, out, err = Player(x).finish()
        check(code == 0, f"status {code}")
        lines = out.split("\n")
        check(len(lines) == 8 and lines[-1] == "", f"seven lines: {out!r}")
        check(lines[0] == "Cinaro - A simple player for 256 color VGA animations", lines[0])
        check(lines[1] == "generated by the Autodesk Animator.", lines[1])
        check(lines[3] == "", "empty fourth line")
        check(lines[4:7] == ["Give Cinaro a list of FLI's to play.", "<Esc> to abort playback.",
                             "<space> to go to next FLI"], repr(lines[4:7]))
        check(windows(x) == [], "no window")
        no_sanitizer_report(err)


def test_no_display():
    fx = Fixtures()
    path = fx.write("a.fli", fli([frame(), frame()], 1))
    # No display named, and one named that is not there: the message and
    # nothing from the libraries.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DISPLAY", None)
    for display in (None, ":9999"):
        if display:
            env["DISPLAY"] = display
        r = subprocess.run([CINARO, path], env=env, capture_output=True, timeout=TIMEOUT)
        out, err = r.stdout.decode("latin-1"), r.stderr.decode("latin-1")
        check(out == "Couldn't get a 320x200 256 color VGA screen\n", f"{display}: {out!r}")
        check(err == "", f"{display}: stderr {err!r}")
        check(r.returncode == 1, f"{display}: status {r.returncode}")
    # A driver the user names is taken as asked, even one that shows nothing:
    # the player plays until it is told to stop.
    env.pop("DISPLAY", None)
    env["SDL_VIDEODRIVER"] = "dummy"
    p = subprocess.Popen([CINARO, path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1.0)
    check(p.poll() is None, f"ended at once with the dummy driver, status {p.returncode}")
    p.send_signal(signal.SIGTERM)
    out, err = (s.decode("latin-1") for s in communicate_or_kill(p, TIMEOUT))
    check((p.returncode, out) == (0, ""), f"dummy driver: status {p.returncode}, output {out!r}")


def window_size_on(width, height):
    fx = Fixtures()
    path = still_picture(fx, palette(), picture())
    with xharness.XServer(width, height) as x:
        p = Player(x, path)
        win = x.wait_for_window("cinaro", proc=p.proc)
        size = x.window_geometry(win)[2:]
        escape_ends_cleanly(x, win, p)
    return size


def test_window_size_rule():
    # The largest k with k*320 and k*240 within 90 % of the desktop.
    for screen, want in (((3840, 2160), (2560, 1920)), ((800, 600), (640, 480)),
                         ((640, 480), (320, 240))):
        got = window_size_on(*screen)
        check(got == want, f"on {screen}: window {got}, want {want}")


def test_stdout_closed():
    """With descriptor 1 closed the display connection must not take it:
    the messages would go into it and the program would hang."""
    fx = Fixtures()
    short = fx.write("short.fli", fli([frame(color_chunk(palette()), copy_chunk(picture())),
                                       frame(), frame()], 2))
    missing = os.path.join(fx.dir.name, "missing.fli")
    with xharness.XServer() as x:
        env = dict(x.env, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1")
        p = subprocess.Popen([CINARO, short, missing], env=env, stderr=subprocess.PIPE,
                             preexec_fn=lambda: os.close(1))
        win = x.wait_for_window("cinaro", proc=p)
        time.sleep(0.5)
        x.key(win, "Escape")
        _, err = communicate_or_kill(p, 10)
        check(p.returncode == 0, f"status {p.returncode}: {err[-2000:]!r}")
        # Every file missing: the list ends by itself, as a failure.
        p = subprocess.Popen([CINARO, missing, missing], env=env, stderr=subprocess.PIPE,
                             preexec_fn=lambda: os.close(1))
        _, err = communicate_or_kill(p, 10)
        check(p.returncode == 1, f"status {p.returncode}: {err[-2000:]!r}")


def test_lost_display():
    fx = Fixtures()
    path = still_picture(fx, palette(), picture())
    x = xharness.XServer()
    x.__enter__()
    try:
        p = Player(x, path)
        x.wait_for_window("cinaro", proc=p.proc)
        time.sleep(0.3)
        x.proc.kill()
        x.proc.wait(5)
        start = time.monotonic()
        code, out, err = p.finish(timeout=10)
        took = time.monotonic() - start
    finally:
        x.proc = None
        x.__exit__(None, None, None)
    check(err == "cinaro: lost the connection to the display\n", repr(err))
    check((code, out) == (1, ""), f"status {code}, output {out!r}")
    check(took < 1.0, f"took {took:.2f} s")


def test_window_cannot_be_drawn():
    """No memory for the window's picture: said on stderr, status 1."""
    fx = Fixtures()
    path = still_picture(fx, palette(), picture())
    with open(CINARO, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    # The software path needs a picture of the window's size. Without shared
    # memory it is allocated on the heap, where the sanitizer's allocator can
    # be told to refuse it; a plain build gets a small address space instead.
    with xharness.XServer(extra_args=("-extension", "MIT-SHM")) as x:
        env = dict(x.env, CINARO_PRESENT="software",
                   ASAN_OPTIONS="detect_leaks=1:max_allocation_size_mb=2:"
                                "allocator_may_return_null=1")
        cmd = [CINARO, path] if sanitized else \
            ["bash", "-c", 'ulimit -v 26000; exec "$0" "$1"', CINARO, path]
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = (s.decode("latin-1") for s in communicate_or_kill(p, TIMEOUT))
    lines = [line for line in err.splitlines() if line.startswith("cinaro:")]
    check(len(lines) == 1 and lines[0].startswith("cinaro: cannot draw the window: "), repr(err))
    check((p.returncode, out) == (1, ""), f"status {p.returncode}, output {out!r}")


def test_stop_signal_while_stdout_is_full():
    """A message that a full pipe does not take must not keep a stop signal
    from ending the program."""
    fx = Fixtures()
    path = still_picture(fx, palette(), picture())
    # "Couldn't find NAME" of 100,000 bytes: more than a pipe holds.
    long_name = os.path.join(fx.dir.name, "n" * 100_000)
    with xharness.XServer() as x:
        env = dict(x.env, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1")
        p = subprocess.Popen([CINARO, long_name, path], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        x.wait_for_window("cinaro", proc=p)
        # Nobody reads the pipe: the write is stuck in it.
        time.sleep(0.5)
        check(p.poll() is None, "ended by itself")
        p.send_signal(signal.SIGTERM)
        start = time.monotonic()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            raise AssertionError("SIGTERM did not end it")
        took = time.monotonic() - start
        err = p.stderr.read().decode("latin-1")
        check(p.returncode == 0, f"status {p.returncode}: {err[-2000:]!r}")
        check(took < 2, f"took {took:.1f} s")


def test_stop_signal_with_a_server_that_never_answers():
    """An X server that takes the connection but never answers (stopped),
    at start-up or in the middle of playback: each stop signal still ends
    the program in bounded time, with the status of a stopped playback."""
    fx = Fixtures()
    path = still_picture(fx, palette(), picture())
    bound = 4.0  # the program's own limit is 2 s; the rest is for a loaded machine
    for when in ("start-up", "playback"):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with xharness.XServer() as x:
                try:
                    if when == "start-up":
                        x.proc.send_signal(signal.SIGSTOP)
                        p = Player(x, path)
                        time.sleep(0.5)
                    else:
                        p = Player(x, path)
                        x.wait_for_window("cinaro", proc=p.proc)
                        time.sleep(0.3)
                        x.proc.send_signal(signal.SIGSTOP)
                        # Let it get stuck in a call to the server.
                        time.sleep(0.5)
                    check(p.proc.poll() is None, f"{when}: ended by itself, status {p.proc.returncode}")
                    start = time.monotonic()
                    p.proc.send_signal(sig)
                    try:
                        p.proc.wait(bound + 2)
                    except subprocess.TimeoutExpired:
                        p.proc.kill()
                        p.proc.wait()
                        raise AssertionError(f"{when}: {sig.name} did not end it")
                    took = time.monotonic() - start
                    code, out, err = p.finish()
                finally:
                    x.proc.send_signal(signal.SIGCONT)
            check((code, out) == (0, ""), f"{when}, {sig.name}: status {code}, output {out!r}")
            check(took < bound, f"{when}, {sig.name}: took {took:.1f} s")
            no_sanitizer_report(err)


def test_missing_and_not_fli():
    fx = Fixtures()
    flc = bytearray(fli([frame(), frame()], 1))
    struct.pack_into("<H", flc, 4, 0xAF12)
    bad = fx.write("it's \"quoted\" %s.flc", bytes(flc))
    with xharness.XServer() as x:
        code, out, err = Player(x, "no such file*.fli", bad).finish()
        # Not one file of the list could be played.
        check(code == 1, f"status {code}")
        check(out == "Couldn't find no such file*.fli\n"
                     f"{bad} doesn't seem to be a FLI file, sorry\n", repr(out))
        no_sanitizer_report(err)


def fatal_case(x, fx, name, data, want):
    path = fx.write(name, data)
    p = Player(x, path)
    win = x.wait_for_window("cinaro", timeout=TIMEOUT)
    line = p.proc.stdout.readline().decode("latin-1")
    # The message comes once the window is gone.
    check(windows(x) == [], f"{name}: window still open when the message came")
    # Read on from the same buffered pipe that readline filled.
    out = line + p.proc.stdout.read().decode("latin-1")
    code, _, err = p.finish()
    check(out == want.replace("%s", path), f"{name}: {out!r}")
    check(code == 255, f"{name}: status {code}")
    no_sanitizer_report(err)
    del win


def test_fatal_messages():
    fx = Fixtures()
    pal, pix = palette(), picture()
    first = frame(color_chunk(pal), copy_chunk(pix))
    # Each fatal frame comes after a frame that stays a second.
    slow = 70
    with xharness.XServer() as x:
        fatal_case(x, fx, "damaged.fli",
                   fli([first, frame(), frame(size=65058), frame()], slow),
                   "File %s appears to be damaged\n")
        fatal_case(x, fx, "magic.fli",
                   fli([first, frame(), frame(magic=0x1234), frame()], slow),
                   "Bad magic! Not a FLI frame\n")
        cut = fli([first, frame(), frame(copy_chunk(pix)), frame()], slow)
        fatal_case(x, fx, "short.fli", cut[:len(cut) - 16 - 1000],
                   "Couldn't read all of %s\n\n")


@software_too
def test_largest_frame_accepted():
    fx = Fixtures()
    pal, a, b = palette(), picture(0), picture(77)
    big = frame(copy_chunk(b), chunk(14, bytes(65057 - 16 - 64006 - 6)))
    assert len(big) == 65057
    path = fx.write("big.fli", fli([frame(color_chunk(pal), copy_chunk(a)), big,
                                    frame(copy_chunk(a))], 100))
    with xharness.XServer() as x:
        p = Player(x, path)
        win = x.wait_for_window("cinaro", proc=p.proc)
        geom = x.window_geometry(win)
        wait_for(lambda: picture_matches(x.screenshot(), geom, b, pal), "the 65057-byte frame")
        escape_ends_cleanly(x, win, p)


@software_too
def test_exact_picture_and_resize():
    fx = Fixtures()
    pal, pix = palette(5), picture(3)
    path = still_picture(fx, pal, pix)
    with xharness.XServer() as x:
        p = Player(x, path)
        win = x.wait_for_window("cinaro", proc=p.proc)
        geom = x.window_geometry(win)
        # 4:3 at a whole multiple of 320x240 that fits the 1280x1024 screen.
        check(geom[2:] == (960, 720), f"window size {geom[2:]}")
        check(title(x, win) == "cinaro - " + path, title(x, win))
        wait_for(lambda: picture_matches(x.screenshot(), geom, pix, pal), "the exact picture")
        # Wider than 4:3: black bars left and right, picture scaled to fit.
        x.run("xdotool", "windowsize", win, "1000", "600")
        wait_for(lambda: x.window_geometry(win)[2:] == (1000, 600), "the resize")
        geom = x.window_geometry(win)
        wait_for(lambda: picture_matches(x.screenshot(), geom, pix, pal), "the letterboxed picture")
        escape_ends_cleanly(x, win, p)


@software_too
def test_changed_band_at_odd_size():
    """Frames that change a band of lines in the middle, part of its width,
    a block at the right edge far below it and the top left pixel, in a
    window whose scale is no simple fraction on either axis (1006x754 of
    1006x755): each change redraws only its parts, and the whole picture
    stays exact."""
    fx = Fixtures()
    pal, a = palette(11), picture(4)
    b = bytearray(a)
    changed = [(x, y) for y in range(37, 142) for x in range(41, 251)]
    changed += [(x, y) for y in range(180, 190) for x in range(300, 320)] + [(0, 0)]
    for x, y in changed:
        b[y * 320 + x] = (b[y * 320 + x] + 99) % 256
    b = bytes(b)
    first = frame(color_chunk(pal), copy_chunk(a))
    # Two seconds a frame, in a loop of 48 s: the redraw of the resize comes
    # long before the first change, and the first frame's colours, which
    # redraw everything, come back only after the test.
    path = fx.write("band.fli", fli([first] + [frame(copy_chunk(b if n % 2 else a))
                                               for n in range(1, 24)], 140))
    with xharness.XServer() as x:
        p = Player(x, path)
        win = x.wait_for_window("cinaro", proc=p.proc)
        x.run("xdotool", "windowsize", win, "1006", "755")
        wait_for(lambda: x.window_geometry(win)[2:] == (1006, 755), "the resize")
        geom = x.window_geometry(win)
        for pix, what in ((b, "the changed band"), (a, "the band changed back"),
                          (b, "the changed band again")):
            wait_for(lambda: picture_matches(x.screenshot(), geom, pix, pal), what)
        escape_ends_cleanly(x, win, p)


@software_too
def test_alt_enter_full_screen():
    fx = Fixtures()
    pal, pix = palette(7), picture(9)
    path = still_picture(fx, pal, pix)
    with xharness.XServer() as x:
        # Full screen needs a window manager, as on a desktop.
        x.start_window_manager()
        p = Player(x, path)
        win = x.wait_for_window("cinaro", proc=p.proc)
        windowed = x.window_geometry(win)[2:]
        x.key(win, "alt+Return")
        wait_for(lambda: x.window_geometry(win) == (0, 0, x.width, x.height), "full screen")
        # 1280x1024 is wider than 4:3 only by bars above and below.
        wait_for(lambda: picture_matches(x.screenshot(), x.window_geometry(win), pix, pal),
                 "the full-screen picture")
        x.key(win, "alt+Return")
        wait_for(lambda: x.window_geometry(win)[2:] == windowed, "the window again")
        check(p.proc.poll() is None, "Alt+Enter ended playback")
        escape_ends_cleanly(x, win, p)


def test_after_the_manager_ends_full_screen_one_alt_enter_brings_it_back():
    """The manager's own key takes the window out of full screen; the next
    Alt+Enter asks for full screen again, not for the window it already is."""
    fx = Fixtures()
    pal, pix = palette(5), picture(4)
    path = still_picture(fx, pal, pix)
    with xharness.XServer() as x:
        x.start_window_manager()
        p = Player(x, path)
        win = x.wait_for_window("cinaro", proc=p.proc)
        windowed = x.window_geometry(win)[2:]
        full = (0, 0, x.width, x.height)
        x.key(win, "alt+Return")
        wait_for(lambda: x.window_geometry(win) == full, "full screen")
        # Drawn for the screen: the player has seen itself full screen.
        wait_for(lambda: picture_matches(x.screenshot(), full, pix, pal),
                 "the full-screen picture")
        xharness.send_full_screen_state(win, False, x)
        wait_for(lambda: x.window_geometry(win)[2:] == windowed, "the manager's windowed size")
        x.key(win, "alt+Return")
        wait_for(lambda: x.window_geometry(win) == full, "full screen after one Alt+Enter")
        wait_for(lambda: picture_matches(x.screenshot(), x.window_geometry(win), pix, pal),
                 "the full-screen picture")
        escape_ends_cleanly(x, win, p)


@software_too
def test_without_a_window_manager():
    """A bare X server: the window is placed on the screen (at 0,0 on a
    screen smaller than it), Alt+Enter makes it cover the screen with the
    picture drawn for that size, and a second Alt+Enter brings it back."""
    fx = Fixtures()
    pal, pix = palette(3), picture(12)
    path = still_picture(fx, pal, pix)
    for screen, placed in (((1280, 1024), (160, 152, 960, 720)),
                           ((320, 200), (0, 0, 320, 240))):
        with xharness.XServer(*screen) as x:
            p = Player(x, path)
            win = x.wait_for_window("cinaro", proc=p.proc)
            wait_for(lambda: x.window_geometry(win) == placed,
                     f"on {screen}: the window at {placed}, not {x.window_geometry(win)}")
            wait_for(lambda: picture_matches(x.screenshot(), placed, pix, pal),
                     f"on {screen}: the picture")
            full = (0, 0, *screen)
            x.key(win, "alt+Return")
            wait_for(lambda: x.window_geometry(win) == full, f"on {screen}: the screen covered")
            wait_for(lambda: picture_matches(x.screenshot(), full, pix, pal),
                     f"on {screen}: the picture drawn for the whole screen")
            x.key(win, "alt+Return")
            wait_for(lambda: x.window_geometry(win) == placed, f"on {screen}: the window again")
            wait_for(lambda: picture_matches(x.screenshot(), placed, pix, pal),
                     f"on {screen}: the picture drawn for the window again")
            escape_ends_cleanly(x, win, p)


@software_too
def test_full_screen_request_nobody_acts_on():
    """A server whose root names a window manager that does nothing: the
    full-screen request leaves the window as it is, and the picture is
    drawn for the size the window really has, before and after a second
    Alt+Enter."""
    import ctypes
    fx = Fixtures()
    pal, pix = palette(8), picture(21)
    path = still_picture(fx, pal, pix)
    xl = xharness.xlib()
    xl.XChangeProperty.restype = ctypes.c_int
    xl.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                   ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                   ctypes.c_int]
    xa_window, replace = 33, 0
    with xharness.XServer() as x, xharness.open_display(x.display) as dpy:
        root = xl.XDefaultRootWindow(dpy)
        manager = xl.XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0)
        check_atom = xl.XInternAtom(dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
        named = (ctypes.c_ulong * 1)(manager)
        for w in (root, manager):
            xl.XChangeProperty(dpy, w, check_atom, xa_window, 32, replace, named, 1)
        xl.XSync(dpy, 0)
        p = Player(x, path)
        win = x.wait_for_window("cinaro", proc=p.proc)
        placed = x.window_geometry(win)
        wait_for(lambda: picture_matches(x.screenshot(), placed, pix, pal), "the picture")
        for n in (1, 2):
            x.key(win, "alt+Return")
            # Nothing comes to say that nothing happened: give it time.
            time.sleep(0.5)
            check(x.window_geometry(win) == placed,
                  f"Alt+Enter {n}: the window moved to {x.window_geometry(win)}")
            wait_for(lambda: picture_matches(x.screenshot(), placed, pix, pal),
                     f"Alt+Enter {n}: the picture drawn for the window as it is")
        escape_ends_cleanly(x, win, p)


def test_space_esc_close_and_ctrl_c():
    fx = Fixtures()
    pal = palette()
    # 40 frames of half a second each, and files whose frames stay 5 s and
    # 10 s. b.fli's picture must stay long enough to be caught by a
    # screenshot on a loaded machine: at half a second a frame it was gone
    # again after 1.5 s.
    a = fx.write("a.fli", fli([frame(color_chunk(pal), copy_chunk(picture(0)))] +
                              [frame()] * 40, 35))
    b = fx.write("b.fli", fli([frame(copy_chunk(picture(50))), frame(), frame()], 350))
    slow = fx.write("slow.fli", fli([frame(color_chunk(pal), copy_chunk(picture(0))),
                                     frame(), frame(), frame()], 700))
    with xharness.XServer() as x:
        # Space goes on to the next file long before the first one would
        # end; the keys before it are taken and dropped, one a frame.
        p = Player(x, a, b)
        win = x.wait_for_window("cinaro", proc=p.proc)
        wait_for(lambda: title(x, win) == "cinaro - " + a, "a.fli playing")
        geom = x.window_geometry(win)
        wait_for(lambda: picture_matches(x.screenshot(), geom, picture(0), pal), "a.fli's picture")
        x.key(win, "a", "Return", "space")
        wait_for(lambda: title(x, win) == "cinaro - " + b, "b.fli after Space", timeout=15)
        wait_for(lambda: picture_matches(x.screenshot(), geom, picture(50), pal), "b.fli's picture")
        x.key(win, "Escape")
        code, out, err = p.finish(timeout=10)
        check((code, out) == (0, ""), f"Esc: status {code}, output {out!r}, errors {err[-2000:]}")
        check(windows(x) == [], "window closed after Esc")
        no_sanitizer_report(err)

        # Esc, the window's close button and Ctrl+C in the terminal all end
        # playback at once, also in the middle of a frame's wait of 10 s.
        for how in ("Escape", "close", "SIGINT"):
            p = Player(x, slow)
            win = x.wait_for_window("cinaro", proc=p.proc)
            wait_for(lambda: title(x, win) == "cinaro - " + slow, "slow.fli playing")
            time.sleep(0.3)
            start = time.monotonic()
            if how == "Escape":
                x.key(win, "Escape")
            elif how == "close":
                xharness.send_wm_delete(win, x)
            else:
                p.proc.send_signal(signal.SIGINT)
            code, out, err = p.finish(timeout=8)
            took = time.monotonic() - start
            check((code, out) == (0, ""), f"{how}: status {code}, output {out!r}, errors {err[-2000:]}")
            # Well short of the frame's 10 s, with room for a loaded machine.
            check(took < 5, f"{how}: took {took:.1f} s")
            check(windows(x) == [], f"window closed after {how}")
            no_sanitizer_report(err)


TESTS = {name[5:]: fn for name, fn in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    # The case names, one a line, for the build's test registration.
    if sys.argv[1:] in (["--list"], ["--list-software"]):
        print("\n".join(TESTS if sys.argv[1] == "--list" else SOFTWARE_TOO))
        sys.exit(0)
    CINARO = os.path.abspath(sys.argv[1])
    for name in sys.argv[2:] or TESTS:
        start = time.monotonic()
        TESTS[name]()
        print(f"{name}: ok ({time.monotonic() - start:.1f} s)")

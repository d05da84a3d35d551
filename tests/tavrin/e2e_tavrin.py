"""End-to-end tests of the tavrin binary: a private Xvfb, real key presses,
root screenshots, and the tones captured through SDL's disk audio driver.

Run: TAVRIN_BINARY=build/bin/tavrin python3 tests/tavrin/e2e_tavrin.py [Test.name]
"""
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_harness"))
import xharness  # noqa: E402

BINARY = os.environ.get("TAVRIN_BINARY", "tavrin")
WAIT = 15.0  # generous: the sanitizer build starts slowly
# The sanitizer build checks every run for leaks of our own.
LEAK_CHECK = "detect_leaks=1"

# The audio stream of the SDL back end: 48000 Hz, signed 16-bit, mono.
AUDIO_RATE = 48000
TONE_MS = 33 * 2048 / 1193182 * 1000  # 33 periods of the sound clock


def rgb8(level):
    return level * 255 / 63


def ramp_entry(entry):
    """(red, green, blue) levels of palette table entry `entry` (1-based)."""
    ramps = [(1, 20, None, None, 13), (21, 20, None, 13, 13), (41, 20, None, 13, None),
             (61, 20, 13, 13, None), (81, 20, 13, None, None), (101, 20, 13, 2, 13),
             (121, 20, 4, 12, 9), (141, 20, 2, 4, 9), (161, 20, 9, 2, 3),
             (181, 20, 1, 2, 12), (201, 21, 13, 13, 13)]
    for first, count, *offsets in ramps:
        if first <= entry < first + count:
            level = 2 * (entry - first + 1)
            return tuple(0 if o is None else level + o for o in offsets)
    return (0, 0, 0)


def close_to(rgb, levels, tolerance=4):
    return all(abs(c - rgb8(v)) <= tolerance for c, v in zip(rgb, levels))


class Picture:
    """The 320x200 picture sampled from a screenshot of the window: the
    centre of every scaled source pixel inside the 4:3 area of the window."""

    def __init__(self, shot, geometry):
        wx, wy, ww, wh = geometry
        w = min(ww, wh * 4 // 3)
        h = w * 3 // 4
        x0, y0 = wx + (ww - w) // 2, wy + (wh - h) // 2
        self.rows = []
        for sy in range(200):
            y = y0 + int((sy + 0.5) * h / 200)
            self.rows.append([shot.pixel(x0 + int((sx + 0.5) * w / 320), y) for sx in range(320)])

    def at(self, x, y):
        return self.rows[y][x]


class Tavrin:
    """One tavrin process on a private X server."""

    def __init__(self, x, args=(), audio_file=None):
        env = dict(x.env, ASAN_OPTIONS=LEAK_CHECK)
        if audio_file:
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio_file)
        else:
            env.update(SDL_AUDIODRIVER="dummy")
        self.x = x
        self.proc = subprocess.Popen([BINARY, *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.win = x.wait_for_window("tavrin", timeout=WAIT)

    def picture(self):
        return Picture(self.x.screenshot(), self.x.window_geometry(self.win))

    def key(self, *keys):
        self.x.key(self.win, *keys)

    def wait_picture(self, condition, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            pic = self.picture()
            if condition(pic):
                return pic
            if time.monotonic() > deadline:
                raise AssertionError(f"the window never showed {what}")
            time.sleep(0.1)

    def wait_geometry(self, done, what, timeout=WAIT):
        """Waits until done((x, y, width, height)) holds for the window."""
        deadline = time.monotonic() + timeout
        while not done(geometry := self.x.window_geometry(self.win)):
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: the window at {geometry}")
            time.sleep(0.05)

    def wait_still(self, timeout=WAIT):
        """The picture once two screenshots 0.2 s apart show the same."""
        deadline = time.monotonic() + timeout
        before = self.picture()
        while True:
            time.sleep(0.2)
            now = self.picture()
            if now.rows == before.rows:
                return now
            if time.monotonic() > deadline:
                raise AssertionError("the picture never stood still")
            before = now

    def wait_exit(self, timeout=WAIT):
        try:
            out, _ = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            raise
        return self.proc.returncode, out.decode(errors="replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def at_prompt(pic):
    # The palette is loaded (background entry 1) and the prompt stands on row 24.
    return close_to(pic.at(319, 100), (0, 0, 15)) and text_cells(pic, 24, 1, 1)


def text_cells(pic, row, first_column, last_column):
    """Whether any pixel of the text rows' cells differs from the background."""
    background = pic.at(319, 199)
    for y in range(8 * (row - 1), 8 * row):
        for x in range(8 * (first_column - 1), 8 * last_column):
            if pic.at(x, y) != background:
                return True
    return False


def started(pic):
    return not close_to(pic.at(2, 0), (0, 0, 15))


class TavrinE2E(unittest.TestCase):
    def setUp(self):
        self.x = xharness.XServer().__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)

    def start(self, *args, **kw):
        t = Tavrin(self.x, args, **kw)
        self.addCleanup(t.kill)
        return t

    def assert_same_rows(self, now, before):
        # Compared row by row: a diff of whole pictures takes minutes.
        differ = sum(a != b for a, b in zip(now.rows, before.rows))
        self.assertEqual(differ, 0, "rows differ from the whole picture scaled to the window")

    def test_help_screen_in_generated_colours(self):
        t = self.start()
        pic = t.wait_picture(at_prompt, "the start prompt")
        self.assertTrue(close_to(pic.at(200, 90), (0, 0, 15)))
        colours = {pic.at(x, y) for y in range(8) for x in range(320)}
        self.assertEqual(len(colours), 2, colours)
        self.assertTrue(any(close_to(c, (0, 0, 45)) for c in colours), colours)
        with_text = [r for r in range(1, 26) if text_cells(pic, r, 1, 40)]
        self.assertEqual(with_text, list(range(1, 10)) + list(range(13, 19)) + [24])
        # Rows 7 and 8 fill all 40 columns; the prompt covers columns 1-23 only.
        self.assertTrue(text_cells(pic, 7, 40, 40))
        self.assertTrue(text_cells(pic, 8, 40, 40))
        self.assertTrue(text_cells(pic, 24, 23, 23))
        self.assertFalse(text_cells(pic, 24, 24, 40))

    def test_preview_shows_the_ramps_in_columns(self):
        t = self.start("/p")
        pic = t.wait_picture(lambda p: close_to(p.at(220, 100), (55, 55, 55)), "the preview")
        for x in range(1, 256):
            want = ramp_entry(x + 1)
            self.assertTrue(close_to(pic.at(x, 100), want), (x, pic.at(x, 100), want))
        for x in (0, 256, 300):
            self.assertTrue(close_to(pic.at(x, 100), (0, 0, 15)), x)
        # The prompt stands over the preview on row 24.
        t.key("q")
        t.wait_picture(lambda p: text_cells(p, 24, 1, 1) and not text_cells(p, 24, 24, 24),
                       "the prompt over the preview")

    def test_pattern_is_mirrored_about_the_centre_and_redrawn_while_paused(self):
        t = self.start()
        t.wait_picture(at_prompt, "the start prompt")
        t.key("x")
        t.wait_picture(started, "the first background")
        time.sleep(1.0)
        t.key("Return")
        pic = t.wait_still()
        background = pic.at(2, 0)
        drawn = 0
        for y in range(7, 200):
            for x in range(0, 311):
                c = pic.at(x, y)
                drawn += c != background
                self.assertEqual(c, pic.at(310 - x, 206 - y), (x, y))
                self.assertEqual(c, pic.at(310 - x, y), (x, y))
        self.assertGreater(drawn, 200)
        # Paused, the window still redraws when it is resized.
        t.x.run("xdotool", "windowsize", t.win, "640", "480")
        t.wait_picture(lambda p: t.x.window_geometry(t.win)[2] == 640 and p.rows == pic.rows,
                       "the paused picture at the new size")

    def test_space_clears_to_a_new_background(self):
        t = self.start()
        t.wait_picture(at_prompt, "the start prompt")
        t.key("x")
        first = t.wait_picture(started, "the first background").at(2, 0)
        t.key("space")
        t.wait_picture(lambda p: p.at(2, 0) != first, "a new background")

    def test_tones_of_the_commands(self):
        fd, path = tempfile.mkstemp(suffix=".raw")
        os.close(fd)
        self.addCleanup(os.unlink, path)
        t = self.start(audio_file=path)
        t.wait_picture(at_prompt, "the start prompt")
        t.key("x")
        t.wait_picture(started, "the first background")
        for k in ("s", "f", "h", "t", "Return", "q"):
            t.key(k)
            time.sleep(0.35)
        t.key("Escape")
        status, _ = t.wait_exit()
        self.assertEqual(status, 0)
        tones = find_tones(open(path, "rb").read())
        want = [1110, 4500, 511, 4111, 4110, 511, 4110, 511]
        self.assertEqual(len(tones), len(want), tones)
        for (freq, ms), expected in zip(tones, want):
            self.assertAlmostEqual(freq, expected, delta=expected * 0.03, msg=tones)
            self.assertAlmostEqual(ms, TONE_MS, delta=4.0, msg=tones)

    def test_alt_enter_toggles_full_screen_and_is_no_key(self):
        # Full screen needs a window manager, as on a desktop; the screen is
        # large enough for the window and the manager's frame around it.
        self.x = xharness.XServer(1600, 1200).__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.x.start_window_manager()
        t = self.start()
        t.wait_picture(at_prompt, "the start prompt")
        windowed = self.x.window_geometry(t.win)[2:]
        t.key("alt+Return")
        full = (0, 0, self.x.width, self.x.height)
        t.wait_geometry(lambda g: g == full, "never went full screen")
        # Not a key: the prompt still waits, now filling the screen.
        t.wait_picture(at_prompt, "the prompt in full screen")
        t.key("alt+Return")
        t.wait_geometry(lambda g: g[2:] == windowed, "never left full screen")
        self.assertTrue(at_prompt(t.wait_still()))
        t.key("x")
        t.wait_picture(started, "the first background")

    def test_after_the_manager_ends_full_screen_one_alt_enter_brings_it_back(self):
        # The manager's own key takes the window out of full screen; the
        # next Alt+Enter asks for full screen again, not for a window the
        # window already is.
        self.x = xharness.XServer(1600, 1200).__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)
        self.x.start_window_manager()
        t = self.start()
        t.wait_picture(at_prompt, "the start prompt")
        windowed = self.x.window_geometry(t.win)[2:]
        full = (0, 0, self.x.width, self.x.height)
        t.key("alt+Return")
        t.wait_geometry(lambda g: g == full, "never went full screen")
        # Drawn for the screen: the program has seen itself full screen.
        t.wait_picture(at_prompt, "the prompt in full screen")
        xharness.send_full_screen_state(t.win, False, self.x)
        t.wait_geometry(lambda g: g[2:] == windowed, "the manager never ended full screen")
        t.wait_still()
        t.key("alt+Return")
        t.wait_geometry(lambda g: g == full, "one Alt+Enter did not bring full screen back")
        t.wait_picture(at_prompt, "the prompt in full screen again")

    def test_without_a_window_manager_the_window_is_on_the_screen_and_covers_it_full_screen(self):
        # A bare X server: nobody moves the window or carries out full
        # screen, so the window itself covers the screen, and goes back.
        def wait_geometry(t, want):
            t.wait_geometry(lambda g: g == want, f"not at {want}")

        with xharness.XServer(320, 200) as x:
            t = Tavrin(x)
            self.addCleanup(t.kill)
            self.assertEqual(x.window_geometry(t.win), (0, 0, 320, 240))
            # A screen lower than the window's least size is covered too.
            t.key("alt+Return")
            wait_geometry(t, (0, 0, 320, 200))
            t.key("alt+Return")
            wait_geometry(t, (0, 0, 320, 240))
        with xharness.XServer(1024, 768) as x:
            t = Tavrin(x)
            self.addCleanup(t.kill)
            windowed = (192, 144, 640, 480)
            self.assertEqual(x.window_geometry(t.win), windowed)
            t.wait_picture(at_prompt, "the start prompt")
            before = t.wait_still()
            for toggle, want in (("on", (0, 0, 1024, 768)), ("off", windowed)):
                with self.subTest(full_screen=toggle):
                    t.key("alt+Return")
                    wait_geometry(t, want)
                    self.assert_same_rows(t.wait_still(), before)
            t.key("x")
            t.wait_picture(started, "the first background")

    def test_full_screen_request_nobody_acts_on_leaves_the_window_drawn_for_its_size(self):
        # The root names a window manager that does nothing: the request
        # leaves the window as it is, and the picture stays drawn for it.
        import ctypes
        xl = xharness.xlib()
        xl.XChangeProperty.restype = ctypes.c_int
        xl.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                       ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_void_p, ctypes.c_int]
        xa_window, replace = 33, 0
        with xharness.open_display(self.x.display) as dpy:
            root = xl.XDefaultRootWindow(dpy)
            manager = xl.XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0)
            check_atom = xl.XInternAtom(dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
            named = (ctypes.c_ulong * 1)(manager)
            for w in (root, manager):
                xl.XChangeProperty(dpy, w, check_atom, xa_window, 32, replace, named, 1)
            xl.XSync(dpy, 0)
            t = self.start()
            t.wait_picture(at_prompt, "the start prompt")
            placed = self.x.window_geometry(t.win)
            before = t.wait_still()
            for n in (1, 2):
                with self.subTest(alt_enter=n):
                    t.key("alt+Return")
                    # Nothing comes to say that nothing happened: give it time.
                    time.sleep(1.0)
                    self.assertEqual(self.x.window_geometry(t.win), placed)
                    self.assert_same_rows(t.wait_still(), before)
            t.key("x")
            t.wait_picture(started, "the first background")

    def test_escape_ends_with_status_zero(self):
        t = self.start()
        t.wait_picture(at_prompt, "the start prompt")
        t.key("Escape")  # only starts the pattern
        t.wait_picture(started, "the first background")
        self.assertIsNone(t.proc.poll())
        t.key("Escape")
        status, _ = t.wait_exit()
        self.assertEqual(status, 0)

    def test_closing_the_window_ends_with_status_zero(self):
        t = self.start()
        t.wait_picture(at_prompt, "the start prompt")
        t.key("x")
        t.wait_picture(started, "the first background")
        xharness.send_wm_delete(t.win, self.x)
        status, _ = t.wait_exit()
        self.assertEqual(status, 0)

    def test_interrupt_ends_with_status_zero(self):
        t = self.start()
        t.wait_picture(at_prompt, "the start prompt")
        t.proc.send_signal(signal.SIGINT)
        status, _ = t.wait_exit()
        self.assertEqual(status, 0)

    def test_no_display_gives_the_fatal_report(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(ASAN_OPTIONS=LEAK_CHECK, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        r = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=WAIT)
        out = r.stdout.decode() + r.stderr.decode()
        self.assertEqual(r.returncode, 0, out)
        self.assertRegex(out, re.compile(
            r"^Illegal function call in module TAVRIN   at address [0-9A-F]{4}:[0-9A-F]{4}$",
            re.M))
        self.assertNotIn("Hit any key", out)

    def test_no_library_noise_without_a_display(self):
        # Neither a display nor a sound device nor a runtime directory: the
        # report is all there is.
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER",
                             "SDL_AUDIODRIVER")}
        base.update(ASAN_OPTIONS=LEAK_CHECK)
        for extra in ({}, {"DISPLAY": ":9999"}, {"SDL_AUDIODRIVER": "alsa"}):
            r = subprocess.run([BINARY], env=dict(base, **extra), stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=WAIT)
            self.assertEqual(r.returncode, 0, extra)
            self.assertEqual(r.stderr.decode(), "", extra)
            self.assertRegex(r.stdout.decode(), r"^Illegal function call in module TAVRIN   at "
                             r"address [0-9A-F]{4}:[0-9A-F]{4}\n$")

    def test_no_library_noise_without_a_sound_device(self):
        # ALSA asked for by name: on a host without a sound card it would
        # report its failures on standard error.
        env = dict(self.x.env, ASAN_OPTIONS=LEAK_CHECK, SDL_AUDIODRIVER="alsa")
        env.pop("XDG_RUNTIME_DIR", None)
        proc = subprocess.Popen([BINARY], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        win = self.x.wait_for_window("tavrin", timeout=WAIT)
        self.x.key(win, "x")
        self.x.key(win, "s")  # a tone
        time.sleep(0.5)
        self.x.key(win, "Escape")
        out, err = proc.communicate(timeout=WAIT)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual((out.decode(), err.decode()), ("", ""))

    def test_lost_display_ends_with_one_line_and_status_one(self):
        # The server goes away at the start prompt (a key wait) and while the
        # pattern runs (the polls), three times each.
        for moment in ("prompt", "pattern") * 3:
            with self.subTest(moment=moment):
                x = xharness.XServer().__enter__()
                try:
                    env = dict(x.env, ASAN_OPTIONS=LEAK_CHECK, SDL_AUDIODRIVER="dummy")
                    proc = subprocess.Popen([BINARY], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    win = x.wait_for_window("tavrin", timeout=WAIT)
                    if moment == "pattern":
                        x.key(win, "x")
                    time.sleep(0.5)
                    x.proc.kill()
                    x.proc.wait()
                    t0 = time.monotonic()
                    try:
                        out, err = proc.communicate(timeout=WAIT)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.communicate()
                    took = time.monotonic() - t0
                finally:
                    x.__exit__(None, None, None)
                self.assertEqual(proc.returncode, 1, (out, err, took))
                self.assertEqual(err.decode(), "tavrin: lost the connection to the display\n")
                self.assertEqual(out.decode(), "")

    def test_stop_signals_end_the_program_when_the_display_never_answers(self):
        # The X server accepts the connection but never answers: stopped
        # before the start, or stopped while the pattern runs.
        for moment, number in (("start", signal.SIGTERM), ("start", signal.SIGINT),
                               ("pattern", signal.SIGINT), ("pattern", signal.SIGHUP),
                               ("pattern", signal.SIGTERM)):
            with self.subTest(moment=moment, signal=number.name):
                x = xharness.XServer().__enter__()
                try:
                    env = dict(x.env, ASAN_OPTIONS=LEAK_CHECK, SDL_AUDIODRIVER="dummy")
                    if moment == "start":
                        x.proc.send_signal(signal.SIGSTOP)
                    proc = subprocess.Popen([BINARY], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    if moment == "pattern":
                        win = x.wait_for_window("tavrin", timeout=WAIT)
                        x.key(win, "x")
                        time.sleep(0.5)
                        x.proc.send_signal(signal.SIGSTOP)
                    # Long enough for the program to be stuck on the server.
                    time.sleep(1.0)
                    t0 = time.monotonic()
                    proc.send_signal(number)
                    try:
                        out, err = proc.communicate(timeout=10)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.communicate()
                    took = time.monotonic() - t0
                finally:
                    x.proc.send_signal(signal.SIGCONT)
                    x.__exit__(None, None, None)
                self.assertEqual(proc.returncode, 0, (out, err, took))
                self.assertLess(took, 10)

    def test_a_sound_device_that_never_answers_holds_neither_picture_nor_stop(self):
        # SDL's disk driver opening a FIFO that nobody reads blocks for good,
        # as a sound server that accepts but never answers does.
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number.name):
                with tempfile.TemporaryDirectory() as scratch:
                    fifo = os.path.join(scratch, "sound")
                    os.mkfifo(fifo)
                    t = self.start(audio_file=fifo)
                    t.wait_picture(at_prompt, "the start prompt", timeout=5)
                    t.key("x")
                    time.sleep(0.5)
                    t0 = time.monotonic()
                    t.proc.send_signal(number)
                    status, _ = t.wait_exit(timeout=10)
                    # At once: well before the 2 s watch on a stuck end.
                    self.assertLess(time.monotonic() - t0, 1.5)
                    self.assertEqual(status, 0)

    def test_a_window_that_cannot_be_drawn_is_reported_with_status_one(self):
        # Display depths that the window's surface does not support.
        for depth in (8, 30):
            with self.subTest(depth=depth):
                with xharness.XServer(extra_args=("-screen", "0", f"640x480x{depth}")) as x:
                    env = dict(x.env, ASAN_OPTIONS=LEAK_CHECK, SDL_AUDIODRIVER="dummy")
                    r = subprocess.run([BINARY], env=env, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=WAIT)
                self.assertEqual(r.returncode, 1, r)
                self.assertEqual(r.stderr.decode(), "tavrin: cannot draw the window\n")
                self.assertEqual(r.stdout.decode(), "")

    def test_closed_standard_descriptors_are_opened_on_dev_null(self):
        env = dict(self.x.env, ASAN_OPTIONS=LEAK_CHECK, SDL_AUDIODRIVER="dummy")
        # Input and output closed, then all three: the display's connection
        # and the sound device must not take their places.
        for closing in ("<&- >&-", "<&- >&- 2>&-"):
            with self.subTest(closing=closing):
                proc = subprocess.Popen(["sh", "-c", f'exec "$0" {closing}', BINARY], env=env,
                                        stderr=subprocess.PIPE)
                self.addCleanup(lambda: proc.poll() is None and proc.kill())
                win = self.x.wait_for_window("tavrin", timeout=WAIT)
                closed = (0, 1, 2) if "2>&-" in closing else (0, 1)
                for fd in closed:
                    self.assertEqual(os.readlink(f"/proc/{proc.pid}/fd/{fd}"), "/dev/null")
                self.x.key(win, "x")
                self.x.key(win, "Escape")
                _, err = proc.communicate(timeout=WAIT)
                self.assertEqual(proc.returncode, 0, err)
                # The window of this run is gone before the next one is looked for.
                while self.x.run("xdotool", "search", "--onlyvisible", "--name", "tavrin",
                                 check=False).stdout.split():
                    time.sleep(0.05)

    def test_key_prompt_restores_the_terminal_on_ending_signals(self):
        # Without a display the fatal report prompts for a key on the terminal,
        # in raw mode. Signals that end the process by default leave it with
        # the terminal as it was; the stop signals end through the end sequence.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(ASAN_OPTIONS=LEAK_CHECK, SDL_AUDIODRIVER="dummy")
        cases = [(signal.SIGQUIT, -signal.SIGQUIT), (signal.SIGUSR1, -signal.SIGUSR1),
                 (signal.SIGALRM, -signal.SIGALRM), (signal.SIGUSR2, -signal.SIGUSR2),
                 (signal.SIGRTMIN, -signal.SIGRTMIN), (signal.SIGTERM, 0), (signal.SIGINT, 0),
                 (signal.SIGHUP, 0)]
        for number, status in cases:
            with self.subTest(signal=number):
                master, slave = pty.openpty()
                try:
                    before = termios.tcgetattr(slave)
                    proc = subprocess.Popen([BINARY], env=env, stdin=slave, stdout=slave,
                                            stderr=slave, start_new_session=True)
                    try:
                        self.assertIn(b"Hit any key", read_until(master, b"Hit any key"))
                        deadline = time.monotonic() + WAIT
                        while termios.tcgetattr(slave)[3] & termios.ICANON:
                            self.assertLess(time.monotonic(), deadline, "never went raw")
                            time.sleep(0.02)
                        proc.send_signal(number)
                        self.assertEqual(proc.wait(WAIT), status)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.wait()
                    self.assertEqual(termios.tcgetattr(slave), before)
                finally:
                    os.close(master)
                    os.close(slave)


def read_until(fd, text, timeout=WAIT):
    seen = b""
    deadline = time.monotonic() + timeout
    while text not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            seen += os.read(fd, 4096)
    return seen


def find_tones(raw, rate=AUDIO_RATE):
    """(frequency in Hz, length in ms) of each tone in a raw mono S16LE
    stream: a tone is a run of non-zero samples, split where the length of
    its half-periods changes."""
    samples = struct.unpack(f"<{len(raw) // 2}h", raw[:len(raw) // 2 * 2])
    gap = rate // 200  # 5 ms of silence separates two sounds
    runs, start, quiet = [], None, 0
    for i, s in enumerate(samples):
        if s != 0:
            if start is None:
                start = i
            quiet, last = 0, i
        elif start is not None:
            quiet += 1
            if quiet > gap:
                runs.append((start, last + 1))
                start = None
    if start is not None:
        runs.append((start, last + 1))
    tones = []
    for a, b in runs:
        # Sign changes inside the run; the half-period lengths between them.
        edges = [i for i in range(a + 1, b) if (samples[i] > 0) != (samples[i - 1] > 0)]
        pieces, begin = [], 0
        for k in range(1, len(edges) - 1):
            h0 = edges[k] - edges[k - 1]
            h1 = edges[k + 1] - edges[k]
            if max(h0, h1) > 1.6 * min(h0, h1) and max(h0, h1) > 3:
                pieces.append((begin, k))
                begin = k
        pieces.append((begin, len(edges) - 1))
        bounds = [a] + [edges[k] for _, k in pieces[:-1]] + [b]
        for (p, q), lo, hi in zip(pieces, bounds, bounds[1:]):
            if q - p < 4:
                continue
            half = (edges[q] - edges[p]) / (q - p)
            tones.append((rate / (2 * half), (hi - lo) * 1000 / rate))
    return tones


if __name__ == "__main__":
    # The case names, one a line, for the build's test registration.
    if sys.argv[1:] == ["--list"]:
        print("\n".join(n[5:] for n in vars(TavrinE2E) if n.startswith("test_")))
        sys.exit(0)
    unittest.main()

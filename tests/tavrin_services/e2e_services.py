"""End-to-end tests of tavrin's services on the SDL back end: the fatal
report without a display, key presses in a real X server, the picture in a
screenshot, the ways to end the program, and the tones captured through SDL's
disk audio driver.

    python3 e2e_services.py <path of tavrin_services_driver>
"""
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_harness"))
import xharness  # noqa: E402

DRIVER = None
TIMEOUT = 20


def child_env(base=None):
    env = dict(base if base is not None else os.environ)
    # SDL and X11 keep some allocations until the process ends.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    env.pop("SDL_VIDEODRIVER", None)
    env["SDL_AUDIODRIVER"] = "dummy"
    return env


class Lines:
    """Reads a child's standard output line by line, with a deadline."""

    def __init__(self, proc):
        self.proc = proc
        self.seen = []

    def wait_for(self, predicate, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        os.set_blocking(self.proc.stdout.fileno(), False)
        buf = b""
        while time.monotonic() < deadline:
            for line in self.seen:
                if predicate(line):
                    return line
            try:
                chunk = self.proc.stdout.read()
            except BlockingIOError:
                chunk = None
            if chunk:
                buf += chunk
                *whole, buf = buf.split(b"\n")
                self.seen += [w.decode("latin-1") for w in whole]
                continue
            if self.proc.poll() is not None and not chunk:
                break
            time.sleep(0.02)
        for line in self.seen:
            if predicate(line):
                return line
        raise AssertionError(f"no matching line in {self.seen!r}")


def wait_exit(proc, timeout=TIMEOUT):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise


class NoDisplay(unittest.TestCase):
    def test_graphics_mode_without_a_display_is_a_fatal_error(self):
        env = child_env()
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        r = subprocess.run([DRIVER, "keys"], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode()
        self.assertRegex(out, r"^Illegal function call in module TAVRIN   at address "
                              r"[0-9A-F]{4}:[0-9A-F]{4}\n$")


    def test_on_a_terminal_the_report_waits_for_one_key_and_restores_the_terminal(self):
        import pty
        import select
        import termios
        env = child_env()
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        proc = subprocess.Popen([DRIVER, "keys"], env=env, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
        os.close(slave)
        out = b""
        deadline = time.monotonic() + TIMEOUT
        while b"Hit any key to return to system" not in out and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                out += os.read(master, 1024)
        self.assertIn(b"Hit any key to return to system", out)
        self.assertIsNone(proc.poll(), "it waits for the key")
        # SIGPIPE is ignored from the start, so that a write to a server
        # that has gone fails with EPIPE and the program reports it.
        with open(f"/proc/{proc.pid}/status") as status:
            ignored = next(int(l.split()[1], 16) for l in status if l.startswith("SigIgn:"))
        self.assertTrue(ignored & (1 << (signal.SIGPIPE - 1)), "SIGPIPE is ignored")
        # A key typed during the pause is discarded and not shown.
        time.sleep(0.1)
        os.write(master, b"x")
        time.sleep(0.1)
        # The key may come before the program reads the terminal; it is
        # then discarded as typed ahead, so keep typing until it ends.
        while proc.poll() is None and time.monotonic() < deadline:
            os.write(master, b"k")
            time.sleep(0.1)
        self.assertEqual(wait_exit(proc), 0)
        while select.select([master], [], [], 0.1)[0]:
            try:
                chunk = os.read(master, 1024)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        self.assertNotIn(b"x", out.split(b"Hit any key to return to system", 1)[1])
        text = out.decode().replace("\r\n", "\n")
        self.assertRegex(text, r"^Illegal function call in module TAVRIN   at address "
                               r"[0-9A-F]{4}:[0-9A-F]{4}\n\nHit any key to return to system")
        after = termios.tcgetattr(master)
        self.assertEqual(after[3] & (termios.ECHO | termios.ICANON), before[3] & (termios.ECHO | termios.ICANON))
        os.close(master)


class InXServer(unittest.TestCase):
    # Arguments of the X server; the server scales the picture unless they
    # take its rendering extension away.
    server_args = ()

    def setUp(self):
        self.x = xharness.XServer(extra_args=self.server_args).__enter__()
        self.addCleanup(self.x.__exit__, None, None, None)

    def start(self, *args):
        proc = subprocess.Popen([DRIVER, *args], env=child_env(self.x.env), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        lines = Lines(proc)
        win = self.x.wait_for_window("tavrin", timeout=TIMEOUT)
        lines.wait_for(lambda l: l.startswith("command line"))
        return proc, lines, win

    def test_keys_give_their_key_texts(self):
        proc, lines, win = self.start("keys", "/p")
        self.assertIn("command line [KEYS /P]", lines.seen)
        presses = [("s", "key 115"), ("shift+s", "key 83"), ("F1", "key 0 59"), ("F12", "key 0 134"),
                   ("ctrl+s", "key 19"), ("alt+s", "key 0 31"), ("Up", "key 0 72"), ("Tab", "key 9"),
                   ("Return", "key 13"), ("BackSpace", "key 8"), ("ctrl+Pause", None), ("space", "key 32"),
                   ("alt+Return", None), ("alt+Return", None)]
        for keys, _ in presses:
            self.x.key(win, keys)
        self.x.key(win, "Caps_Lock", "t", "Caps_Lock")
        # A last key marks the end: everything typed before it has been read.
        self.x.key(win, "z")
        expected = [e for _, e in presses if e] + ["key 84", "key 122"]
        lines.wait_for(lambda l: l == "key 122")
        self.assertEqual([s for s in lines.seen if s.startswith("key")], expected)
        self.x.key(win, "Escape")
        self.assertEqual(wait_exit(proc), 0)

    def wait_for_pixel(self, x, y, rgb):
        deadline = time.monotonic() + TIMEOUT
        while True:
            shot = self.x.screenshot()
            if shot.pixel(x, y) == rgb or time.monotonic() > deadline:
                return shot
            time.sleep(0.1)

    def test_picture_is_scaled_to_four_by_three_with_the_default_palette(self):
        proc, lines, win = self.start("keys")
        x0, y0, w, h = self.x.window_geometry(win)
        # Three times 320x240: four times would pass 90 % of the 1024 rows.
        self.assertEqual((w, h), (960, 720))
        # The red band of the driver, x 100-139 and y 100-119 of the frame.
        cx, cy = x0 + (120 * w) // 320, y0 + (110 * h) // 200
        shot = self.wait_for_pixel(cx, cy, (255, 0, 0))
        self.assertEqual(shot.pixel(cx, cy), (255, 0, 0))
        self.assertEqual(shot.pixel(x0 + (98 * w) // 320, cy), (0, 0, 0))
        self.assertEqual(shot.pixel(x0 + 1, y0 + h // 2), (255, 255, 0))  # the yellow border
        # "ready" in white on the first text row.
        row = [shot.pixel(x, y0 + 3 * h // 200) for x in range(x0 + w // 320 + 1, x0 + 5 * 8 * w // 320)]
        self.assertIn((255, 255, 255), row)
        self.assertTrue(set(row) <= {(255, 255, 255), (0, 0, 0)})
        self.x.key(win, "Escape")
        self.assertEqual(wait_exit(proc), 0)

    def test_later_drawing_and_palette_changes_reach_the_window(self):
        proc, lines, win = self.start("keys")
        x0, y0, w, h = self.x.window_geometry(win)
        red = x0 + (120 * w) // 320, y0 + (110 * h) // 200
        self.wait_for_pixel(*red, (255, 0, 0))
        self.x.key(win, "d")
        green = x0 + (210 * w) // 320, y0 + (55 * h) // 200
        self.assertEqual(self.wait_for_pixel(*green, (0, 255, 0)).pixel(*green), (0, 255, 0))
        self.x.key(win, "p")
        shot = self.wait_for_pixel(*red, (0, 0, 255))
        self.assertEqual(shot.pixel(*red), (0, 0, 255))
        self.assertEqual(shot.pixel(*green), (0, 255, 0))
        self.x.key(win, "Escape")
        self.assertEqual(wait_exit(proc), 0)

    def test_scaled_bands_cover_exactly_the_window_pixels_of_their_frame_pixels(self):
        # Window pixel (dx, dy) shows frame pixel (dx * 320 / w, dy * 200 / h):
        # the red band is drawn with the first picture, the green one later,
        # as changed tiles alone.
        proc, lines, win = self.start("keys")
        x0, y0, w, h = self.x.window_geometry(win)
        self.assertEqual((w, h), (960, 720))
        self.wait_for_pixel(x0 + 360, y0 + 396, (255, 0, 0))
        self.x.key(win, "d")
        shot = self.wait_for_pixel(x0 + 630, y0 + 198, (0, 255, 0))
        bands = [  # frame columns, frame rows (ends excluded), colour
            ((100, 140), (100, 120), (255, 0, 0)),
            ((200, 220), (50, 60), (0, 255, 0)),
        ]
        for (c0, c1), (r0, r1), rgb in bands:
            left, right = -(-c0 * w // 320), -(-c1 * w // 320)
            top, bottom = -(-r0 * h // 200), -(-r1 * h // 200)
            middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
            for dx, dy, inside in [(left, middle_y, True), (right - 1, middle_y, True),
                                   (left - 1, middle_y, False), (right, middle_y, False),
                                   (middle_x, top, True), (middle_x, bottom - 1, True),
                                   (middle_x, top - 1, False), (middle_x, bottom, False)]:
                with self.subTest(band=rgb, x=dx, y=dy):
                    self.assertEqual(shot.pixel(x0 + dx, y0 + dy) == rgb, inside)
        self.x.key(win, "Escape")
        self.assertEqual(wait_exit(proc), 0)

    def test_resized_window_keeps_the_shape_with_black_bars(self):
        proc, lines, win = self.start("keys")
        self.x.run("xdotool", "windowsize", "--sync", win, "1000", "500")
        x0, y0, w, h = self.x.window_geometry(win)
        self.assertEqual((w, h), (1000, 500))
        # 500 rows high gives a picture 666 wide, 167 from the left.
        left, width = (w - h * 4 // 3) // 2, h * 4 // 3
        cx, cy = x0 + left + (120 * width) // 320, y0 + (110 * h) // 200
        shot = self.wait_for_pixel(cx, cy, (255, 0, 0))
        self.assertEqual(shot.pixel(cx, cy), (255, 0, 0))
        self.assertEqual(shot.pixel(x0 + left + 1, y0 + h // 2), (255, 255, 0))
        self.assertEqual(shot.pixel(x0 + left - 3, y0 + h // 2), (0, 0, 0))
        self.assertEqual(shot.pixel(x0 + w - left + 3, y0 + h // 2), (0, 0, 0))
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(wait_exit(proc), 0)

    def test_closing_the_window_in_a_key_wait_ends_with_status_zero(self):
        proc, lines, win = self.start("pause")
        xharness.send_wm_delete(win, self.x)
        self.assertEqual(wait_exit(proc), 0)
        self.assertFalse(any(l.startswith("got") for l in lines.seen))

    def test_sigint_ends_with_status_zero(self):
        proc, lines, win = self.start("keys")
        proc.send_signal(signal.SIGINT)
        self.assertEqual(wait_exit(proc), 0)

    def test_pause_takes_the_next_key_with_a_character(self):
        proc, lines, win = self.start("pause")
        self.x.key(win, "Left", "F5", "x")
        lines.wait_for(lambda l: l.startswith("got"))
        self.assertIn("got 120", lines.seen)
        self.assertEqual(wait_exit(proc), 0)


class InXServerWithoutRendering(InXServer):
    """The same, with the presenter scaling the picture itself."""
    server_args = ("-extension", "RENDER")


def square_wave_runs(samples):
    """(start, end) of the stretch from the first to the last sounding sample."""
    sounding = [i for i, v in enumerate(samples) if v != 0]
    return sounding[0], sounding[-1] + 1


class Tones(unittest.TestCase):
    def test_tones_are_back_to_back_with_their_lengths_and_frequencies(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "tones.raw")
            env = child_env()
            env.pop("DISPLAY", None)
            env["SDL_AUDIODRIVER"] = "disk"
            env["SDL_DISKAUDIOFILE"] = path
            r = subprocess.run([DRIVER, "tones"], env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=TIMEOUT)
            self.assertEqual(r.returncode, 0)
            with open(path, "rb") as f:
                data = f.read()
        rate = 48000
        samples = struct.unpack("<%dh" % (len(data) // 2), data)
        start, end = square_wave_runs(samples)
        one = 33 * 2048 / 1193182 * rate  # 56.6 ms
        self.assertAlmostEqual(end - start, 3 * one, delta=3)
        for k, hz in enumerate((4110, 511, 1110)):
            # The middle half of each tone, frequency from its sign changes.
            a = int(start + k * one + one / 4)
            b = int(start + k * one + 3 * one / 4)
            seg = samples[a:b]
            changes = [i for i in range(1, len(seg)) if (seg[i] > 0) != (seg[i - 1] > 0)]
            measured = (len(changes) - 1) / 2 / ((changes[-1] - changes[0]) / rate)
            self.assertAlmostEqual(measured, hz, delta=hz * 0.03, msg=f"tone {k}")


if __name__ == "__main__":
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()

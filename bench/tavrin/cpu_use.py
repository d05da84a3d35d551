"""CPU use of tavrin at its default speed: the release binary under Xvfb,
started with a key and left running; user + system time from /proc, of
tavrin and, apart, of the X server (which scales the picture when it can).

Run: python3 bench/tavrin/cpu_use.py build/release/bin/tavrin [seconds] [WIDTHxHEIGHT]
(the last argument resizes the window before measuring)
"""
import contextlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e_harness"))
import xharness  # noqa: E402


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@contextlib.contextmanager
def running(binary, size=None):
    """tavrin under a fresh Xvfb with the dummy audio driver, started with a
    key and, if `size` ("WIDTHxHEIGHT") is given, resized: yields (x, win,
    proc) a second later and ends it with Escape."""
    with xharness.XServer() as x:
        env = dict(x.env, SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL)
        try:
            win = x.wait_for_window("tavrin")
            time.sleep(1.0)
            x.key(win, "x")
            if size:
                x.run("xdotool", "windowsize", win, *size.split("x"))
            time.sleep(1.0)
            yield x, win, proc
            x.key(win, "Escape")
            proc.wait(10)
        finally:
            if proc.poll() is None:
                proc.kill()


def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 15.0
    with running(binary, sys.argv[3] if len(sys.argv) > 3 else None) as (x, win, proc):
        c0, x0, t0 = cpu_seconds(proc.pid), cpu_seconds(x.proc.pid), time.monotonic()
        time.sleep(seconds)
        c1, x1, t1 = cpu_seconds(proc.pid), cpu_seconds(x.proc.pid), time.monotonic()
        rss = [l for l in open(f"/proc/{proc.pid}/status") if l.startswith("VmRSS")][0].split()[1]
        size = x.window_geometry(win)[2:]
    print(f"window {size[0]}x{size[1]}: "
          f"cpu {100 * (c1 - c0) / (t1 - t0):.2f} % of one core over {t1 - t0:.1f} s, "
          f"resident {int(rss) // 1024} MB, exit {proc.returncode}; "
          f"X server {100 * (x1 - x0) / (t1 - t0):.2f} %")


if __name__ == "__main__":
    main()

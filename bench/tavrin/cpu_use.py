"""CPU use of tavrin at its default speed: the release binary under Xvfb,
started with a key and left running; user + system time from /proc, of
tavrin and, apart, of the X server (which scales the picture when it can).

Run: python3 bench/tavrin/cpu_use.py build/release/bin/tavrin [seconds] [WIDTHxHEIGHT]
    [--rounds N] [--pin PROGRAM_CORE,SERVER_CORE]
(WIDTHxHEIGHT resizes the window before measuring; with several rounds the
figures are given as min/median/max; --pin keeps tavrin on one core and the
X server on another). The time on a core is the scheduler's own count of
each thread (/proc/PID/task/*/schedstat), else the ticks of /proc/PID/stat.
"""
import argparse
import statistics
import contextlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e_harness"))
import xharness  # noqa: E402


def cpu_seconds(pid):
    try:
        total = 0
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError):
        pass
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@contextlib.contextmanager
def running(binary, size=None, pin=None):
    """tavrin under a fresh Xvfb with the dummy audio driver, started with a
    key and, if `size` ("WIDTHxHEIGHT") is given, resized: yields (x, win,
    proc) a second later and ends it with Escape. `pin`: (tavrin's core,
    the server's core)."""
    with xharness.XServer() as x:
        env = dict(x.env, SDL_AUDIODRIVER="dummy")
        command = [binary]
        if pin:
            os.sched_setaffinity(x.proc.pid, {pin[1]})
            command = ["taskset", "-c", str(pin[0]), binary]
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL)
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


def one_round(binary, seconds, size, pin):
    with running(binary, size, pin) as (x, win, proc):
        c0, x0, t0 = cpu_seconds(proc.pid), cpu_seconds(x.proc.pid), time.monotonic()
        time.sleep(seconds)
        c1, x1, t1 = cpu_seconds(proc.pid), cpu_seconds(x.proc.pid), time.monotonic()
        rss = [l for l in open(f"/proc/{proc.pid}/status") if l.startswith("VmRSS")][0].split()[1]
        shown = x.window_geometry(win)[2:]
    return (100 * (c1 - c0) / (t1 - t0), 100 * (x1 - x0) / (t1 - t0), t1 - t0, int(rss), shown,
            proc.returncode)


def spread(values):
    return f"{min(values):.2f}/{statistics.median(values):.2f}/{max(values):.2f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("seconds", nargs="?", type=float, default=15.0)
    ap.add_argument("size", nargs="?")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--pin", default="")
    args = ap.parse_args()
    pin = tuple(int(c) for c in args.pin.split(",")) if args.pin else None
    results = []
    for _ in range(args.rounds):
        cpu, server, took, rss, shown, status = one_round(args.binary, args.seconds, args.size, pin)
        results.append((cpu, server))
        print(f"window {shown[0]}x{shown[1]}: "
              f"cpu {cpu:.2f} % of one core over {took:.1f} s, "
              f"resident {rss // 1024} MB, exit {status}; "
              f"X server {server:.2f} %")
    if args.rounds > 1:
        cpu, server = [r[0] for r in results], [r[1] for r in results]
        print(f"min/median/max over {args.rounds} rounds: tavrin {spread(cpu)} %, "
              f"X server {spread(server)} %, together {spread([a + b for a, b in results])} %")


if __name__ == "__main__":
    main()

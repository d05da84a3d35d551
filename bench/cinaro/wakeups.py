"""Wake-ups of cinaro while it plays a file under Xvfb, counted with strace.

    python3 bench/cinaro/wakeups.py CINARO_BINARY [FILE] [SECONDS] [ROUNDS]

A wake-up is the return of a call in which the program slept or waited:
clock_nanosleep, nanosleep, poll, ppoll, select, pselect6, epoll_wait. The
script also counts the reads of the X socket that found nothing (EAGAIN),
which is what an idle event check costs. It prints, per round and as
min/median/max, the wake-ups a second and per frame shown (from the file's
speed: 1,193,182 / 16,962 / speed frames a second).
"""
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_harness"))
import xharness  # noqa: E402

WAITS = ("clock_nanosleep", "nanosleep", "poll", "ppoll", "select", "pselect6", "epoll_wait",
         "epoll_pwait")
TICKS_PER_SECOND = 1193182 / 16962


def file_speed(path):
    with open(path, "rb") as f:
        header = f.read(128)
    return struct.unpack_from("<h", header, 16)[0]


def one_round(cinaro, film, seconds):
    with xharness.XServer() as x, tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "trace")
        p = subprocess.Popen(["strace", "-f", "-qq", "-o", log, "-e",
                              "trace=" + ",".join(WAITS + ("read", "recvmsg")), cinaro, film],
                             env=x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x.wait_for_window("cinaro", proc=p)
        # Start counting once the window is up: the first second is set-up.
        time.sleep(1.0)
        mark = os.path.getsize(log)
        start = time.monotonic()
        time.sleep(seconds)
        with open(log, "rb") as f:
            f.seek(mark)
            body = f.read().decode("latin-1")
        took = time.monotonic() - start
        # The traced program's pid leads each line of the log; strace itself
        # would only detach on SIGINT.
        with open(log, "rb") as f:
            pid = int(f.readline().split()[0])
        os.kill(pid, signal.SIGINT)
        p.wait(10)
    waits = 0
    empty_reads = 0
    for line in body.splitlines():
        m = re.match(r"\d+\s+(\w+)\(", line)
        if not m:
            continue
        if m.group(1) in WAITS:
            waits += 1
        elif "EAGAIN" in line:
            empty_reads += 1
    return waits / took, empty_reads / took


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    cinaro = os.path.abspath(sys.argv[1])
    film = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                           os.path.join(HERE, "..", "..", "..", "shared", "corpus", "a.fli"))
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    for tool in ("Xvfb", "strace"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return 0
    if not os.path.exists(film):
        print(f"skipped: no {film}")
        return 0
    speed = file_speed(film)
    fps = TICKS_PER_SECOND / speed if speed > 0 else 70.086
    rates, empties = [], []
    for r in range(rounds):
        rate, empty = one_round(cinaro, film, seconds)
        rates.append(rate)
        empties.append(empty)
        print(f"round {r + 1}: {rate:.1f} wake-ups/s ({rate / fps:.2f} per frame), "
              f"{empty:.1f} empty socket reads/s")
    print(f"--- {os.path.basename(film)}, speed {speed} ({fps:.2f} frames/s), {seconds:g} s a round")
    print(f"wake-ups/s  min {min(rates):.1f}  median {statistics.median(rates):.1f}  "
          f"max {max(rates):.1f}")
    print(f"per frame   min {min(rates) / fps:.2f}  median {statistics.median(rates) / fps:.2f}  "
          f"max {max(rates) / fps:.2f}")
    print(f"empty reads/s  min {min(empties):.1f}  median {statistics.median(empties):.1f}  "
          f"max {max(empties):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Groups of outlines drawn per second with the real SDL back end, at
delay_count 128 (the start value) and at 1 (after seven presses of F): runs
tavrin_groups_driver under Xvfb, which reports its counts when it ends.

Run: python3 bench/tavrin/groups_per_second.py build/release/bin/tavrin_groups_driver [seconds]
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e_harness"))
import xharness  # noqa: E402


def measure(driver, faster, seconds):
    with xharness.XServer() as x:
        env = dict(x.env, SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen([driver], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            win = x.wait_for_window("tavrin")
            time.sleep(1.0)
            x.key(win, "x")
            t0 = time.monotonic()
            if faster:
                for _ in range(7):
                    x.key(win, "f")
            time.sleep(seconds)
            x.key(win, "Escape")
            t1 = time.monotonic()
            _, err = proc.communicate(timeout=10)
        finally:
            if proc.poll() is None:
                proc.kill()
    m = re.search(r"groups (\d+) passes (\d+)", err.decode())
    return int(m.group(1)) / (t1 - t0), int(m.group(2)) / (t1 - t0)


def main():
    driver = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    for label, faster in (("delay_count 128", False), ("delay_count 1", True)):
        groups, passes = measure(driver, faster, seconds)
        print(f"{label}: {groups:.0f} groups/s, {passes:.0f} passes/s")


if __name__ == "__main__":
    main()

"""Wake-ups of tavrin at its default speed: the release binary under Xvfb,
started with a key and left running; voluntary context switches of each
thread per second, from /proc (the main thread's are its sleeps).

Run: python3 bench/tavrin/wakeups.py build/release/bin/tavrin [seconds] [WIDTHxHEIGHT]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpu_use  # noqa: E402


def switches(pid):
    """{thread name: voluntary context switches} of the process's threads."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        fields = dict(line.split(":", 1) for line in open(f"/proc/{pid}/task/{tid}/status"))
        name = fields["Name"].strip() + ("" if tid != str(pid) else " (main)")
        counts[name] = int(fields["voluntary_ctxt_switches"])
    return counts


def main():
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with cpu_use.running(binary, sys.argv[3] if len(sys.argv) > 3 else None) as (_, _, proc):
        s0, t0 = switches(proc.pid), time.monotonic()
        time.sleep(seconds)
        s1, t1 = switches(proc.pid), time.monotonic()
    for name in sorted(s1):
        if name in s0:
            print(f"{name}: {(s1[name] - s0[name]) / (t1 - t0):.0f} wake-ups/s")


if __name__ == "__main__":
    main()

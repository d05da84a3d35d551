"""Benchmarks of cinaro under Xvfb:

1. frame pacing through the real SDL back end (cinaro_pacing_bench);
2. CPU time and peak memory while playing a.fli for 20 s, beside ffplay
   -loop 0 on the same file, the same window size and the same X server;
3. time from start to the first frame on screen;
4. wake-ups a second while a.fli plays (wakeups.py, with strace).

    python3 bench/cinaro/run_benchmarks.py BUILD_DIR [CORPUS_DIR]

BUILD_DIR is a Release build (cmake -DCMAKE_BUILD_TYPE=Release). Parts
that need something missing (the corpus, ffplay, Xvfb) are skipped.
"""
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_harness"))
import xharness  # noqa: E402

PLAY_SECONDS = 20


def run_for(cmd, env, seconds):
    """Runs `cmd` for `seconds`, ends it with SIGINT; (user+sys s, peak RSS MiB)."""
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    p.send_signal(signal.SIGINT)
    deadline = time.monotonic() + 10
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            p.kill()
            pid, status, usage = os.wait4(p.pid, 0)
            break
        time.sleep(0.05)
    p.returncode = status
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


class RootPixel:
    """Reads one pixel of the root window over an Xlib connection."""

    def __init__(self, dpy):
        self.x = xharness.xlib()
        self.dpy = dpy
        self.root = self.x.XDefaultRootWindow(dpy)

    def get(self, px, py):
        img = self.x.XGetImage(self.dpy, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        # struct XImage { int width, height, xoffset, format; char *data; ... }
        data = ctypes.cast(img, ctypes.POINTER(ctypes.c_void_p))[2]
        value = ctypes.cast(data, ctypes.POINTER(ctypes.c_uint32))[0] & 0xFFFFFF
        self.x.XFree(data)
        self.x.XFree(img)
        return value


def pacing(build):
    bench = os.path.join(build, "bin", "cinaro_pacing_bench")
    if not os.path.exists(bench):
        print("pacing: skipped (no cinaro_pacing_bench in the build)")
        return
    for frames, speed, mode in ((300, 5, "lines"), (400, 1, "lines"), (100, 13, "lines"),
                                (300, 5, "full")):
        with xharness.XServer() as x:
            r = subprocess.run([bench, str(frames), str(speed), mode], env=x.env,
                               capture_output=True, text=True)
        print(f"--- pacing: {frames} frames, speed {speed}, {mode} changes")
        print(r.stdout.rstrip())


def cpu_and_memory(build, corpus):
    cinaro = os.path.join(build, "bin", "cinaro")
    film = os.path.join(corpus, "a.fli")
    if not os.path.exists(film):
        print("cpu/memory: skipped (no corpus a.fli)")
        return
    with xharness.XServer() as x:
        cpu, rss = run_for([cinaro, film], x.env, PLAY_SECONDS)
        print(f"--- {PLAY_SECONDS} s of a.fli in a 960x720 window")
        print(f"cinaro  CPU {cpu:.2f} s ({100 * cpu / PLAY_SECONDS:.1f} % of a core), "
              f"peak RSS {rss:.1f} MiB")
        if not shutil.which("ffplay"):
            print("ffplay: skipped (not installed)")
            return
        fcpu, frss = run_for(["ffplay", "-loglevel", "quiet", "-loop", "0", "-x", "960", "-y",
                              "720", film], x.env, PLAY_SECONDS)
        print(f"ffplay  CPU {fcpu:.2f} s ({100 * fcpu / PLAY_SECONDS:.1f} % of a core), "
              f"peak RSS {frss:.1f} MiB")
        print(f"cinaro / ffplay: CPU {cpu / fcpu:.3f}, RSS {rss / frss:.3f}")


def first_frame(build, corpus):
    cinaro = os.path.join(build, "bin", "cinaro")
    film = os.path.join(corpus, "a.fli")
    if not os.path.exists(film):
        print("first frame: skipped (no corpus a.fli)")
        return
    times = []
    with xharness.XServer() as x, xharness.open_display(x.display) as dpy:
        pixel = RootPixel(dpy)
        # The window is centred; the first picture of a.fli is grey there.
        cx, cy = x.width // 2, x.height // 2
        for _ in range(7):
            start = time.monotonic()
            p = subprocess.Popen([cinaro, film], env=x.env, stdout=subprocess.DEVNULL)
            while pixel.get(cx, cy) == 0 and time.monotonic() - start < 10:
                time.sleep(0.0005)
            times.append(time.monotonic() - start)
            p.send_signal(signal.SIGINT)
            p.wait(10)
            while pixel.get(cx, cy) != 0:
                time.sleep(0.01)
    print("--- start to first frame on screen (a.fli)")
    print(f"median {1000 * statistics.median(times):.1f} ms, min {1000 * min(times):.1f} ms, "
          f"max {1000 * max(times):.1f} ms over {len(times)} runs")


def wakeups(build, corpus):
    film = os.path.join(corpus, "a.fli")
    if not os.path.exists(film):
        print("wake-ups: skipped (no corpus a.fli)")
        return
    print("--- wake-ups while a.fli plays")
    r = subprocess.run([sys.executable, os.path.join(HERE, "wakeups.py"),
                        os.path.join(build, "bin", "cinaro"), film, "10", "3"],
                       capture_output=True, text=True)
    print(r.stdout.rstrip())


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    corpus = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                             os.path.join(HERE, "..", "..", "..", "shared", "corpus"))
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is not installed")
        return 0
    pacing(build)
    cpu_and_memory(build, corpus)
    first_frame(build, corpus)
    wakeups(build, corpus)
    return 0


if __name__ == "__main__":
    sys.exit(main())

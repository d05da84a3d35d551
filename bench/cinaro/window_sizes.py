"""CPU and peak memory of cinaro beside mpv and ffplay at several window
sizes and frame rates, with the X server's CPU beside each program's:

- a.fli (14 frames/s) in windows of 960x720 and 1280x960;
- a file of noise pictures at 70 frames/s (every pixel changes every
  frame) in a 960x720 window;
- flitool's demo and the 70 frames/s file full screen at 1920x1080 and
  3840x2160 (an Xvfb screen of that size under openbox; cinaro goes full
  screen by Alt+Enter, the peers by their own option).

cinaro runs twice: as it presents by default (the X server scales the
picture) and with CINARO_PRESENT=software (the program scales it). Every
case runs all players in turn on one X server, a round at a time, and
reports min/median/max over the rounds.

    python3 bench/cinaro/window_sizes.py BUILD_DIR [CORPUS_DIR] [--rounds N]
        [--seconds S] [--only CASE,...] [--players P,...]

BUILD_DIR is a Release build. The CPU of a program is its threads' time on
a core as the scheduler counts it (/proc/PID/task/*/schedstat; else the
user + system ticks of /proc/PID/stat) over S seconds once it has drawn for a while; its
memory is its peak resident size (VmHWM); the X server's CPU is counted
over the same seconds. With --pin A,B the program runs on core A and the X
server on core B, so that other work on the machine moves neither.
"""
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_harness"))
import xharness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
WARM_UP = 2.0


def png(path, pixels, palette):
    """A 320x200 palette PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + pixels[y * 320:(y + 1) * 320] for y in range(200))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 320, 200, 8, 3, 0, 0, 0))
                + chunk(b"PLTE", bytes(palette)) + chunk(b"IDAT", zlib.compress(raw, 1))
                + chunk(b"IEND", b""))


def make_files(build, work):
    """The 70 frames/s noise file (70 pictures, a second a loop) and the demo."""
    flitool = os.path.join(build, "bin", "flitool")
    palette = [(i * 7) % 256 for i in range(768)]
    names = []
    for n in range(70):
        name = os.path.join(work, f"noise{n:02d}.png")
        png(name, os.urandom(64000), palette)
        names.append(name)
    noise = os.path.join(work, "noise70.fli")
    subprocess.run([flitool, "make", "-o", noise, "--speed", "1", *names], check=True,
                   stdout=subprocess.DEVNULL)
    demo = os.path.join(work, "demo.fli")
    subprocess.run([flitool, "demo", demo], check=True, stdout=subprocess.DEVNULL)
    return noise, demo


def cpu_seconds(pid):
    # The scheduler's own count, in nanoseconds, of each thread: the ticks
    # of /proc/PID/stat are too coarse for a program that uses half a per
    # cent of a core.
    try:
        total = 0
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError):
        pass
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime: fields 14 and 15, counted from after the name.
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def player_command(player, build, film, size, full):
    w, h = size
    if player in ("cinaro", "cinaro-sw"):
        return [os.path.join(build, "bin", "cinaro"), film], "cinaro"
    if player == "mpv":
        cmd = ["mpv", "--really-quiet", "--vo=x11", "--no-audio", "--loop-file=inf",
               "--sws-scaler=point", "--video-aspect-override=4:3", "--no-osc",
               "--title=mpv-bench"]
        cmd += ["--fs"] if full else [f"--geometry={w}x{h}", "--autofit-larger=100%x100%"]
        return cmd + [film], "mpv-bench"
    cmd = ["ffplay", "-loglevel", "quiet", "-loop", "0", "-an", "-window_title", "ffplay-bench",
           "-sws_flags", "neighbor"]
    cmd += ["-fs"] if full else ["-x", str(w), "-y", str(h)]
    return cmd + [film], "ffplay-bench"


def measure(x, player, build, film, size, full, seconds, pin=None):
    """(program CPU %, X server CPU %, program peak MiB) for one run."""
    cmd, title = player_command(player, build, film, size, full)
    env = dict(x.env)
    if player == "cinaro-sw":
        env["CINARO_PRESENT"] = "software"
    if pin:
        cmd = ["taskset", "-c", str(pin[0])] + cmd
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        win = x.wait_for_window(title, proc=p)
        if full and player.startswith("cinaro"):
            x.key(win, "alt+Return")
            deadline = time.monotonic() + 10
            while x.window_geometry(win) != (0, 0, x.width, x.height):
                if time.monotonic() > deadline:
                    raise RuntimeError(f"{player} did not go full screen")
                time.sleep(0.05)
        time.sleep(WARM_UP)
        p0, x0, t0 = cpu_seconds(p.pid), cpu_seconds(x.proc.pid), time.monotonic()
        time.sleep(seconds)
        p1, x1, t1 = cpu_seconds(p.pid), cpu_seconds(x.proc.pid), time.monotonic()
        rss = peak_rss_mib(p.pid)
    finally:
        p.send_signal(signal.SIGINT)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    elapsed = t1 - t0
    return 100 * (p1 - p0) / elapsed, 100 * (x1 - x0) / elapsed, rss


def spread(values, fmt="{:.2f}"):
    return "/".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("corpus", nargs="?",
                    default=os.path.join(HERE, "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--only", default="")
    ap.add_argument("--players", default="cinaro,cinaro-sw,mpv,ffplay")
    ap.add_argument("--pin", default="", help="PROGRAM_CORE,SERVER_CORE")
    args = ap.parse_args()
    pin = tuple(int(c) for c in args.pin.split(",")) if args.pin else None
    build = os.path.abspath(args.build)
    film = os.path.join(os.path.abspath(args.corpus), "a.fli")
    for tool in ("Xvfb", "openbox"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return 0
    players = [p for p in args.players.split(",")
               if p.startswith("cinaro") or shutil.which(p)]
    with tempfile.TemporaryDirectory(prefix="cinaro-bench-") as work:
        noise, demo = make_files(build, work)
        # (name, file, screen, window or None for full screen)
        cases = [("a.fli 960x720", film, (1280, 1024), (960, 720)),
                 ("a.fli 1280x960", film, (1600, 1200), (1280, 960)),
                 ("70 fps 960x720", noise, (1280, 1024), (960, 720)),
                 ("demo 1920x1080 fs", demo, (1920, 1080), None),
                 ("70 fps 1920x1080 fs", noise, (1920, 1080), None),
                 ("demo 3840x2160 fs", demo, (3840, 2160), None),
                 ("70 fps 3840x2160 fs", noise, (3840, 2160), None)]
        if not os.path.exists(film):
            cases = [c for c in cases if c[1] != film]
        if args.only:
            wanted = args.only.split(",")
            cases = [c for c in cases if any(w in c[0] for w in wanted)]
        print(f"{args.rounds} rounds of {args.seconds:g} s; figures min/median/max"
              + (f"; program on core {pin[0]}, X server on core {pin[1]}" if pin else ""))
        for name, path, screen, window in cases:
            results = {p: [] for p in players}
            with xharness.XServer(*screen) as x:
                if pin:
                    os.sched_setaffinity(x.proc.pid, {pin[1]})
                if window is None:
                    x.start_window_manager()
                for _ in range(args.rounds):
                    for player in players:
                        results[player].append(
                            measure(x, player, build, path, window or screen, window is None,
                                    args.seconds, pin))
            print(f"--- {name}")
            for player in players:
                r = results[player]
                cpu, xcpu, rss = [v[0] for v in r], [v[1] for v in r], [v[2] for v in r]
                both = [a + b for a, b, _ in r]
                print(f"{player:10s} CPU {spread(cpu)} %  X server {spread(xcpu)} %  "
                      f"together {spread(both)} %  peak RSS {spread(rss, '{:.1f}')} MiB")
            if "cinaro" in results and "mpv" in results:
                c, m = results["cinaro"], results["mpv"]
                ratio_cpu = statistics.median(v[0] for v in c) / statistics.median(v[0] for v in m)
                ratio_rss = statistics.median(v[2] for v in c) / statistics.median(v[2] for v in m)
                print(f"cinaro / mpv (medians): CPU {ratio_cpu:.3f} (1/{1 / ratio_cpu:.1f}), "
                      f"RSS {ratio_rss:.3f} (1/{1 / ratio_rss:.1f})")
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())

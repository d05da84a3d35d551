"""The Debian package as a user gets it: built from the current build tree,
unpacked into a temporary root, and its programs run from there on its own
files, in a private Xvfb.

    test_installed_programs.py CPACK BUILD_DIR PREFIX VERSION
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e_harness"))
import xharness  # noqa: E402

CPACK, BUILD, PREFIX, VERSION = sys.argv[1:5]
TIMEOUT = 30

# What a desktop installation needs, below the prefix.
EXPECTED = [
    "bin/cinaro", "bin/tavrin", "bin/flitool",
    "share/cinaro/demo.fli",
    "share/man/man6/cinaro.6.gz", "share/man/man6/tavrin.6.gz", "share/man/man1/flitool.1.gz",
    "share/applications/cinaro.desktop", "share/applications/tavrin.desktop",
    "share/bash-completion/completions/flitool",
    "share/doc/cinaro-tavrin/copyright", "share/doc/cinaro-tavrin/README.md",
    "share/doc/cinaro-tavrin/LICENSE", "share/doc/cinaro-tavrin/changelog.Debian.gz",
] + [f"share/icons/hicolor/{s}x{s}/apps/{p}.png"
     for s in (48, 64, 128, 256) for p in ("cinaro", "tavrin")]
# The web page, where the build made it (it needs emscripten).
if os.path.isfile(os.path.join(BUILD, "web/page/index.html")):
    EXPECTED += [f"share/cinaro/web/{f}"
                 for f in ("index.html", "page.css", "flipage.js", "playback.js", "page.js")]


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def run(*args, timeout=TIMEOUT, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, **kw)


def build_package(work):
    out = os.path.join(work, "package")
    # Compressing the package takes a while on a busy machine.
    r = run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out,
            timeout=200)
    check(r.returncode == 0, f"cpack failed:\n{r.stdout}\n{r.stderr}")
    debs = glob.glob(os.path.join(out, "*.deb"))
    check(len(debs) == 1, f"cpack made {debs}")
    return debs[0]


def clean_env(root):
    """An environment that can only find the unpacked files: no build tree
    on any search path, the working folder inside the root."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_LIBRARY_PATH", "DISPLAY", "WAYLAND_DISPLAY")}
    env["PATH"] = os.path.join(root, "bin") + ":/usr/bin:/bin"
    # SDL and X11 keep some allocations to the end by design.
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    return env


def window_icon(x, win):
    """The window's icon as (width, height, RGB bytes), or None."""
    r = x.run("xprop", "-id", win, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+",
              "_NET_WM_ICON", check=False)
    if "=" not in r.stdout:
        return None
    values = [int(v) for v in r.stdout.split("=", 1)[1].split(",")]
    w, h = values[:2]
    argb = values[2:2 + w * h]
    return w, h, bytes(b for v in argb for b in ((v >> 16) & 255, (v >> 8) & 255, v & 255))


def png_rgb(path):
    r = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                       timeout=TIMEOUT, check=True)
    return r.stdout


def lit_share(shot, geom):
    """Share of the window's pixels that are not black."""
    wx, wy, ww, wh = geom
    lit = total = 0
    for y in range(wy, wy + wh, 4):
        for x in range(wx, wx + ww, 4):
            total += 1
            lit += shot.pixel(x, y) != (0, 0, 0)
    return lit / max(total, 1)


def play_until_escape(x, program, args, env, cwd, name, wanted_lit, icon, keys=("Escape",)):
    """Starts `program`, waits for its window and a picture of at least
    `wanted_lit` lit pixels, checks that the window's icon is the picture of
    the PNG `icon`, then presses `keys`, which should end it."""
    env = dict(env, DISPLAY=x.display)
    p = subprocess.Popen([program, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        win = x.wait_for_window(name, TIMEOUT, proc=p)
        geom = x.window_geometry(win)
        deadline = time.monotonic() + TIMEOUT
        share = 0.0
        while time.monotonic() < deadline:
            share = lit_share(x.screenshot(), geom)
            if share >= wanted_lit:
                break
            time.sleep(0.1)
        check(share >= wanted_lit, f"{name}: only {share:.0%} of the window is lit")
        got = window_icon(x, win)
        check(got is not None and got[:2] == (64, 64), f"{name}: no 64x64 window icon")
        check(got[2] == png_rgb(icon), f"{name}: the window icon is not the installed icon")
        x.key(win, *keys)
        out, err = p.communicate(timeout=TIMEOUT)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    check(p.returncode == 0, f"{name} ended with status {p.returncode}:\n{out}\n{err}")
    check("Sanitizer" not in err.decode("latin-1"), err.decode("latin-1"))
    return out.decode("latin-1")


def main():
    with tempfile.TemporaryDirectory(prefix="package-test-") as work:
        deb = build_package(work)
        root_dir = os.path.join(work, "root")
        r = run("dpkg-deb", "-x", deb, root_dir)
        check(r.returncode == 0, r.stderr)
        root = root_dir + PREFIX
        missing = [f for f in EXPECTED if not os.path.isfile(os.path.join(root, f))]
        check(not missing, f"missing from the package: {missing}")

        fields = run("dpkg-deb", "-f", deb, "Package", "Version", "Depends").stdout
        check(f"Version: {VERSION}-1" in fields, fields)
        # The dependencies come from the binaries: SDL for the window, libpng for flitool.
        check(re.search(r"Depends:.*libsdl2-2\.0-0.*", fields) and "libpng16" in fields, fields)

        for tool in ("desktop-file-validate", "man", "xprop", "convert"):
            check(shutil.which(tool), f"{tool} is missing (scripts/install-deps.sh installs it)")
        for entry in ("cinaro", "tavrin"):
            path = os.path.join(root, "share/applications", entry + ".desktop")
            r = run("desktop-file-validate", path)
            check(r.returncode == 0 and not r.stdout + r.stderr,
                  f"{entry}.desktop: {r.stdout}{r.stderr}")
        with open(os.path.join(root, "share/applications/cinaro.desktop")) as f:
            desktop = f.read()
        check("Exec=cinaro %F" in desktop and "MimeType=video/x-flic;" in desktop, desktop)

        demo = os.path.join(root, "share/cinaro/demo.fli")
        for page in ("man6/cinaro.6.gz", "man6/tavrin.6.gz", "man1/flitool.1.gz"):
            r = run("man", "--warnings", "-l", os.path.join(root, "share/man", page),
                    env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
            check(r.returncode == 0 and not r.stderr, f"{page}: {r.stderr}")
            # Each page tells which version it describes, and where the demo is.
            text = re.sub(r".\x08", "", r.stdout)
            check(f"{VERSION}" in text, f"{page} names no version")
            if "tavrin" not in page:
                check(PREFIX + "/share/cinaro/demo.fli" in text.replace("\u2010", "-"),
                      f"{page} does not name the installed demo")

        env = clean_env(root)
        with xharness.XServer() as x:
            icons = os.path.join(root, "share/icons/hicolor/64x64/apps")
            out = play_until_escape(x, os.path.join(root, "bin/cinaro"), [demo], env, work,
                                    "cinaro", 0.9, os.path.join(icons, "cinaro.png"))
            check(out == "", f"cinaro printed {out!r}")
            tavrin_env = dict(env, SDL_AUDIODRIVER="dummy")
            # The help screen is text on black; Space starts the pattern, Esc ends.
            play_until_escape(x, os.path.join(root, "bin/tavrin"), [], tavrin_env, work,
                              "tavrin", 0.005, os.path.join(icons, "tavrin.png"),
                              ("space", "Escape"))
        flitool = os.path.join(root, "bin/flitool")
        r = run(flitool, "--version", env=env, cwd=work)
        check((r.returncode, r.stdout) == (0, f"flitool {VERSION}\n"),
              f"--version: status {r.returncode}, {r.stdout!r} {r.stderr!r}")
        r = run(flitool, "info", demo, env=env, cwd=work)
        check(r.returncode == 0, f"info on the installed demo: status {r.returncode}\n"
              f"{r.stdout[-2000:]}{r.stderr}")

    print("the unpacked package works")


if __name__ == "__main__":
    main()

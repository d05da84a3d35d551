"""The Debian package as a user gets it: built from the current build tree,
unpacked into a temporary root, and its programs run from there on its own
files, in a private Xvfb.

    test_installed_programs.py CPACK BUILD_DIR PREFIX VERSION
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e_harness"))
import xharness  # noqa: E402

CPACK, BUILD, PREFIX, VERSION = sys.argv[1:5]
TIMEOUT = 30

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# What a desktop installation needs, below the prefix.
EXPECTED = [
    "bin/cinaro", "bin/tavrin", "bin/flitool",
    "share/cinaro/demo.fli",
    "share/man/man6/cinaro.6.gz", "share/man/man6/tavrin.6.gz", "share/man/man1/flitool.1.gz",
    "share/applications/cinaro.desktop", "share/applications/tavrin.desktop",
    "share/bash-completion/completions/flitool",
    "share/doc/cinaro-tavrin/copyright", "share/doc/cinaro-tavrin/README.md",
    "share/doc/cinaro-tavrin/LICENSE", "share/doc/cinaro-tavrin/changelog.Debian.gz",
    "share/metainfo/org.example.cinaro_tavrin.cinaro.metainfo.xml",
    "share/metainfo/org.example.cinaro_tavrin.tavrin.metainfo.xml",
    "share/icons/hicolor/scalable/apps/cinaro.svg", "share/icons/hicolor/scalable/apps/tavrin.svg",
] + [f"share/icons/hicolor/{s}x{s}/apps/{p}.png"
     for s in ICON_SIZES for p in ("cinaro", "tavrin")]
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


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_icons(root):
    """Each PNG has the size of its folder, and each scalable icon is the 64
    pixel icon as squares, in colours of 4 bits a channel."""
    theme = os.path.join(root, "share/icons/hicolor")
    for program in ("cinaro", "tavrin"):
        for size in ICON_SIZES:
            path = os.path.join(theme, f"{size}x{size}/apps/{program}.png")
            check(png_size(path) == (size, size), f"{path} is {png_size(path)}")
        svg = ET.parse(os.path.join(theme, f"scalable/apps/{program}.svg")).getroot()
        check(svg.tag == "{http://www.w3.org/2000/svg}svg" and svg.get("viewBox") == "0 0 64 64",
              f"{program}.svg: {svg.tag} {svg.attrib}")
        cells = {}
        for path in svg:
            fill = path.get("fill")
            for x, y, w in re.findall(r"M(\d+) (\d+)h(\d+)v1h-\3z", path.get("d")):
                for i in range(int(w)):
                    check((int(x) + i, int(y)) not in cells, f"{program}.svg paints a cell twice")
                    cells[(int(x) + i, int(y))] = fill
        rgb = png_rgb(os.path.join(theme, f"64x64/apps/{program}.png"))
        for y in range(64):
            for x in range(64):
                want = "#" + "".join("%x" % ((rgb[(y * 64 + x) * 3 + c] * 15 + 127) // 255)
                                     for c in range(3))
                check(cells.get((x, y)) == want,
                      f"{program}.svg at {x},{y}: {cells.get((x, y))}, the PNG has {want}")


# A general player that shows FLI and FLC files and was there before the
# package: it notes what it was asked to open.
PLAYER_ENTRY = """[Desktop Entry]
Type=Application
Name=Some Player
Exec={script} %F
MimeType=video/x-flic;video/mp4;
"""

FLIC_TYPE = """<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="video/x-flic">
    <comment>FLIC animation</comment>
    <glob pattern="*.fli"/>
    <glob pattern="*.flc"/>
  </mime-type>
</mime-info>
"""


def check_file_manager_route(root, work):
    """Opens a FLC file as a file manager does, in a desktop of its own that
    has a general player and then the package's entries: the player keeps
    the type, cinaro does not claim it, and the file reaches the player."""
    desktop = os.path.join(work, "desktop")
    data = os.path.join(desktop, "share")
    apps = os.path.join(data, "applications")
    os.makedirs(os.path.join(data, "mime/packages"))
    with open(os.path.join(data, "mime/packages/flic.xml"), "w") as f:
        f.write(FLIC_TYPE)
    r = run("update-mime-database", os.path.join(data, "mime"))
    check(r.returncode == 0, r.stderr)
    os.makedirs(apps)
    opened = os.path.join(desktop, "opened")
    script = os.path.join(desktop, "player")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {opened}\n")
    os.chmod(script, 0o755)
    with open(os.path.join(apps, "player.desktop"), "w") as f:
        f.write(PLAYER_ENTRY.format(script=script))
    for entry in ("cinaro.desktop", "tavrin.desktop"):
        shutil.copy(os.path.join(root, "share/applications", entry), apps)
    r = run("update-desktop-database", apps)
    check(r.returncode == 0, r.stderr)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(XDG_DATA_DIRS=data, XDG_DATA_HOME=os.path.join(desktop, "home"),
               XDG_CONFIG_HOME=os.path.join(desktop, "config"),
               XDG_CONFIG_DIRS=os.path.join(desktop, "etc"))
    # GLib's file managers and xdg-open, which on other desktops takes the
    # first entry of the cache that claims the type.
    r = run("gio", "mime", "video/x-flic", env=env)
    check(r.returncode == 0, r.stderr)
    check("video/x-flic\u201d: player.desktop" in r.stdout and "cinaro" not in r.stdout,
          f"video/x-flic after the package:\n{r.stdout}")
    r = run("xdg-mime", "query", "default", "video/x-flic",
            env=dict(env, XDG_CURRENT_DESKTOP="X-Generic"))
    check(r.stdout == "player.desktop\n", f"xdg-mime: {r.stdout!r} {r.stderr!r}")
    flc = os.path.join(desktop, "anim.flc")
    with open(flc, "wb") as f:
        f.write(b"\0" * 128)
    r = run("gio", "open", flc, env=env)
    check(r.returncode == 0, f"gio open: {r.stderr}")
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(opened) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(os.path.exists(opened), "the player was not started for the FLC file")
    with open(opened) as f:
        check(f.read() == flc + "\n", f"the player was asked to open {open(opened).read()!r}")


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


def took_distribution_flags():
    """Whether the build tree was configured as the package preset does it,
    with the distribution's hardening flags."""
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            return re.search(r"^USE_DISTRIBUTION_BUILD_FLAGS:BOOL=ON$", f.read(), re.M) is not None
    except OSError:
        return False


def check_hardening(root):
    """The packaged programs carry the hardening of the distribution's
    flags: their recorded compiler switches, the checked calls of
    _FORTIFY_SOURCE (the switches do not record macros), full RELRO and
    BIND_NOW, PIE."""
    wanted = ["-fstack-protector-strong", "-fstack-clash-protection"]
    if os.uname().machine in ("x86_64", "i686", "i586", "i386"):
        wanted.append("-fcf-protection")
    for program in ("cinaro", "tavrin", "flitool"):
        path = os.path.join(root, "bin", program)
        switches = run("readelf", "-p", ".GCC.command.line", path).stdout
        for flag in wanted:
            check(flag in switches, f"{program} was not built with {flag}:\n{switches}")
        check("_chk@" in run("readelf", "--dyn-syms", "-W", path).stdout,
              f"{program} calls no fortified function")
        dynamic = run("readelf", "-d", path).stdout
        check("BIND_NOW" in dynamic or re.search(r"FLAGS.*\bNOW\b", dynamic),
              f"{program} lacks BIND_NOW")
        check("GNU_RELRO" in run("readelf", "-l", path).stdout, f"{program} lacks RELRO")
        check("DYN" in run("readelf", "-h", path).stdout, f"{program} is not PIE")


def main():
    with tempfile.TemporaryDirectory(prefix="package-test-") as work:
        deb = build_package(work)
        root_dir = os.path.join(work, "root")
        r = run("dpkg-deb", "-x", deb, root_dir)
        check(r.returncode == 0, r.stderr)
        root = root_dir + PREFIX
        missing = [f for f in EXPECTED if not os.path.isfile(os.path.join(root, f))]
        check(not missing, f"missing from the package: {missing}")
        if took_distribution_flags():
            check_hardening(root)
        else:
            print("hardening not checked: this build tree was not configured with "
                  "USE_DISTRIBUTION_BUILD_FLAGS (the package preset sets it)")

        fields = run("dpkg-deb", "-f", deb, "Package", "Version", "Depends").stdout
        check(f"Version: {VERSION}-1" in fields, fields)
        # The dependencies come from the binaries: SDL for the window, libpng for flitool.
        check(re.search(r"Depends:.*libsdl2-2\.0-0.*", fields) and "libpng16" in fields, fields)

        for tool in ("desktop-file-validate", "man", "xprop", "convert", "appstreamcli", "gio",
                     "xdg-mime", "update-mime-database", "update-desktop-database"):
            check(shutil.which(tool), f"{tool} is missing (scripts/install-deps.sh installs it)")
        for entry in ("cinaro", "tavrin"):
            path = os.path.join(root, "share/applications", entry + ".desktop")
            r = run("desktop-file-validate", path)
            check(r.returncode == 0 and not r.stdout + r.stderr,
                  f"{entry}.desktop: {r.stdout}{r.stderr}")
        with open(os.path.join(root, "share/applications/cinaro.desktop")) as f:
            desktop = f.read()
        check("Exec=cinaro %F" in desktop and "MimeType" not in desktop, desktop)
        check_file_manager_route(root, work)
        for program in ("cinaro", "tavrin"):
            path = os.path.join(root, f"share/metainfo/org.example.cinaro_tavrin.{program}"
                                ".metainfo.xml")
            r = run("appstreamcli", "validate", "--no-net", "--pedantic", path)
            check(r.returncode == 0, f"{path}:\n{r.stdout}{r.stderr}")
            check(f'version="{VERSION}"' in open(path).read(), f"{path} names no release {VERSION}")
        check_icons(root)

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
        check(r.returncode == 0 and r.stdout.startswith(f"flitool {VERSION}\nCopyright "),
              f"--version: status {r.returncode}, {r.stdout!r} {r.stderr!r}")
        r = run(flitool, "info", demo, env=env, cwd=work)
        check(r.returncode == 0, f"info on the installed demo: status {r.returncode}\n"
              f"{r.stdout[-2000:]}{r.stderr}")

    print("the unpacked package works")


if __name__ == "__main__":
    main()

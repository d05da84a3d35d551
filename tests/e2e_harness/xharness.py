"""Helpers for end-to-end tests: a private Xvfb server, real key presses
through xdotool, and screenshots of the root window as RGB pixels.

Usage:
    with XServer() as x:
        proc = subprocess.Popen([...], env=x.env)
        win = x.wait_for_window("cinaro")
        x.key(win, "Escape")
        shot = x.screenshot()          # Shot: width, height, pixel(x, y)
"""
import contextlib
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import time

SCREEN_W = 1280
SCREEN_H = 1024


class Shot:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])


class XServer:
    """Starts Xvfb on a free display number and stops it on exit."""

    def __init__(self, width=SCREEN_W, height=SCREEN_H, extra_args=()):
        """`extra_args` go to Xvfb (for example "-extension", "MIT-SHM")."""
        self.width, self.height = width, height
        self.extra_args = list(extra_args)
        self.proc = None
        self.display = None
        self.env = None
        self.children = []

    def __enter__(self):
        if not shutil.which("Xvfb"):
            raise RuntimeError("Xvfb is not installed (scripts/install-deps.sh installs it)")
        rfd, wfd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0",
             f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset",
             *self.extra_args],
            pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        number = b""
        with os.fdopen(rfd, "rb") as r:
            while not number.endswith(b"\n"):
                c = r.read(1)
                if not c:
                    raise RuntimeError("Xvfb did not start")
                number += c
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        return self

    def __exit__(self, *exc):
        for child in self.children:
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        return False

    def start_window_manager(self, timeout=30.0):
        """Starts openbox on this server, for what only works under a window
        manager (full screen); it stops with the server. Returns once the
        manager has taken a window of ours into a frame of its own: it may
        announce itself well before it handles the windows that appear."""
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(wm)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
            if "window id" in r.stdout:
                break
            if wm.poll() is not None:
                raise RuntimeError(f"the window manager ended with status {wm.returncode}")
            time.sleep(0.05)
        else:
            raise TimeoutError("the window manager did not start")
        # A window mapped while the manager is still starting can stay
        # unmanaged (and unmapped) for good; so probe with fresh windows
        # until one is framed.
        while not _framed_probe_window(self.display, min(deadline, time.monotonic() + 1.0)):
            if time.monotonic() >= deadline:
                raise TimeoutError("the window manager did not take a window into a frame")
        return wm

    def run(self, *args, check=True):
        return subprocess.run(list(args), env=self.env, check=check,
                              capture_output=True, text=True)

    def wait_for_window(self, name, timeout=30.0, proc=None):
        """Id of the first visible window whose title contains `name`. With
        `proc`, the program that should open it, a program that ends first
        fails at once, and a timeout tells what became of it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r = self.run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
            ids = r.stdout.split()
            if ids:
                return ids[0]
            if proc is not None and proc.poll() is not None:
                raise RuntimeError(f"the program ended with status {proc.returncode} "
                                   f"before a window named {name!r} appeared"
                                   + _output_of(proc))
            time.sleep(0.05)
        hidden = self.run("xdotool", "search", "--name", name, check=False).stdout.split()
        state = f"{len(hidden)} such window(s) exist but none is visible" if hidden \
            else "no such window exists"
        running = "" if proc is None else (
            "; the program is still running" if proc.poll() is None
            else f"; the program ended with status {proc.returncode}" + _output_of(proc))
        raise TimeoutError(f"no window named {name!r} appeared in {timeout:g} s "
                           f"({state}){running}")

    def window_geometry(self, win):
        """(x, y, width, height) of the window on the root."""
        r = self.run("xdotool", "getwindowgeometry", "--shell", win)
        v = dict(line.split("=", 1) for line in r.stdout.split())
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def key(self, win, *keys):
        """Real key presses through the XTEST extension, to window `win`."""
        self.run("xdotool", "windowfocus", "--sync", win, check=False)
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def screenshot(self):
        with tempfile.NamedTemporaryFile(suffix=".rgb") as f:
            subprocess.run(["import", "-display", self.display, "-window", "root",
                            "-depth", "8", f"rgb:{f.name}"], check=True, env=self.env,
                           capture_output=True)
            with open(f.name, "rb") as shot:
                data = shot.read()
        return Shot(self.width, self.height, data)


class _ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of the XEvent union.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 24)]


def _send_client_message(display, win, message_type, data, to_root):
    """Sends a 32-bit client message of `message_type` (an atom name) about
    window `win`, its data atom names or numbers: to the window itself, or
    to the root window for the window manager. `display` is an X display
    name or an XServer; by default $DISPLAY."""
    if isinstance(display, XServer):
        display = display.display
    x = xlib()
    with open_display(display or os.environ.get("DISPLAY", "")) as dpy:
        ev = _ClientMessage()
        ev.type = 33  # ClientMessage
        ev.window = int(win)
        ev.message_type = x.XInternAtom(dpy, message_type, 0)
        ev.format = 32
        for i, value in enumerate(data):
            ev.data[i] = x.XInternAtom(dpy, value, 0) if isinstance(value, bytes) else value
        if to_root:
            target = x.XDefaultRootWindow(dpy)
            mask = (1 << 19) | (1 << 20)  # SubstructureNotify, SubstructureRedirect
        else:
            target, mask = int(win), 0
        if not x.XSendEvent(dpy, target, 0, mask, ctypes.byref(ev)):
            raise RuntimeError("XSendEvent failed")
        x.XFlush(dpy)


def send_wm_delete(win, display=None):
    """Sends WM_DELETE_WINDOW to window `win` (an id as a string or int), as
    a window manager's close button does; the window itself stays until its
    program reacts. `display` is an X display name or an XServer; by default
    $DISPLAY."""
    # The time is CurrentTime.
    _send_client_message(display, win, b"WM_PROTOCOLS", [b"WM_DELETE_WINDOW", 0], False)


def send_full_screen_state(win, full, display=None):
    """Asks the window manager to show window `win` full screen or not, as
    its own key binding for that does: the _NET_WM_STATE request, sent to
    the root window. `display` is as for send_wm_delete."""
    # _NET_WM_STATE_ADD (1) or _REMOVE (0), the state, no second state, and
    # a source of 2: a pager or the like, on the user's behalf.
    _send_client_message(display, win, b"_NET_WM_STATE",
                         [1 if full else 0, b"_NET_WM_STATE_FULLSCREEN", 0, 2], True)


def _output_of(proc):
    """What an ended program wrote to the pipes it was given, if any."""
    try:
        out, err = proc.communicate(timeout=5)
    except (subprocess.TimeoutExpired, ValueError):
        return ""
    text = ""
    for label, data in (("stdout", out), ("stderr", err)):
        if data:
            if isinstance(data, bytes):
                data = data.decode("latin-1")
            text += f"\n--- {label} ---\n{data[-4000:]}"
    return text


def _framed_probe_window(display, deadline):
    """Maps a small window and waits until a window manager has reparented
    it into a frame; then destroys it. False if that did not happen by
    `deadline` (a time.monotonic() value)."""
    x = xlib()
    with open_display(display) as dpy:
        root = x.XDefaultRootWindow(dpy)
        win = x.XCreateSimpleWindow(dpy, root, 0, 0, 16, 16, 0, 0, 0)
        x.XMapWindow(dpy, win)
        x.XSync(dpy, 0)
        framed = False
        while not framed and time.monotonic() < deadline:
            root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.c_void_p(), ctypes.c_uint()
            if x.XQueryTree(dpy, win, ctypes.byref(root_ret), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
                if children:
                    x.XFree(children)
                framed = parent.value not in (0, root)
            if not framed:
                time.sleep(0.05)
        x.XDestroyWindow(dpy, win)
        x.XSync(dpy, 0)
        return framed


_XLIB = None


def xlib():
    """libX11 through ctypes, with the prototypes of the calls used here."""
    global _XLIB
    if _XLIB is None:
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        P, U, I, ULONG = ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong
        for name, restype, argtypes in (
                ("XOpenDisplay", P, [ctypes.c_char_p]),
                ("XCloseDisplay", I, [P]),
                ("XDefaultRootWindow", ULONG, [P]),
                ("XInternAtom", ULONG, [P, ctypes.c_char_p, I]),
                ("XSendEvent", I, [P, ULONG, I, ctypes.c_long, P]),
                ("XFlush", I, [P]),
                ("XSync", I, [P, I]),
                ("XCreateSimpleWindow", ULONG, [P, ULONG, I, I, U, U, U, ULONG, ULONG]),
                ("XMapWindow", I, [P, ULONG]),
                ("XDestroyWindow", I, [P, ULONG]),
                ("XQueryTree", I, [P, ULONG, ctypes.POINTER(ULONG), ctypes.POINTER(ULONG),
                                   ctypes.POINTER(P), ctypes.POINTER(U)]),
                ("XGetImage", P, [P, ULONG, I, I, U, U, ULONG, I]),
                ("XFree", I, [P])):
            fn = getattr(x, name)
            fn.restype, fn.argtypes = restype, argtypes
        _XLIB = x
    return _XLIB


@contextlib.contextmanager
def open_display(name):
    """An Xlib connection to display `name`, closed on exit."""
    x = xlib()
    dpy = x.XOpenDisplay(name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open X display {name!r}")
    try:
        yield dpy
    finally:
        x.XCloseDisplay(dpy)

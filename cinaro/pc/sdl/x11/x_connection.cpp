#include "cinaro/pc/sdl/x11/x_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace cinaro {
namespace {

// Xlib calls this when the connection to the display is gone, and ends the
// process if it returns. One line, and out at once, without the exit
// handlers that would talk to the display again.
extern "C" int onDisplayLost(Display*) {
    static constexpr char kLine[] = "cinaro: lost the connection to the display\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    ::_exit(1);
}

// Set by the error handler in place while a window that may be gone is
// asked about.
bool requestFailed = false;

int noteRequestError(Display*, XErrorEvent*) {
    requestFailed = true;
    return 0;
}

// The window named by `of`'s _NET_SUPPORTING_WM_CHECK property, or None.
Window supportingWindow(Display* display, Window of, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

// What SDL knows of `window`'s X side; nothing for a window of another
// driver.
std::optional<SDL_SysWMinfo> x11Info(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return info;
}

}  // namespace

void endOnLostDisplay() {
    XSetIOErrorHandler(onDisplayLost);
}

int connectionDescriptor(SDL_Window* window) {
    const std::optional<SDL_SysWMinfo> info = x11Info(window);
    return info ? XConnectionNumber(info->info.x11.display) : -1;
}

bool windowSizeOnServer(SDL_Window* window, int& width, int& height) {
    const std::optional<SDL_SysWMinfo> info = x11Info(window);
    if (!info) {
        return false;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info->info.x11.display, info->info.x11.window, &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool canBeMadeFullScreen(SDL_Window* window) {
    const std::optional<SDL_SysWMinfo> info = x11Info(window);
    if (!info) {
        return true;
    }
    Display* display = info->info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // The root names the manager's own window, which names itself; a name
    // left behind by a manager that has gone names a window that is gone,
    // and asking about it is an error, not a failed call.
    XSync(display, False);
    requestFailed = false;
    auto* previous = XSetErrorHandler(noteRequestError);
    const Window manager = supportingWindow(display, DefaultRootWindow(display), check);
    const bool running = manager != None && supportingWindow(display, manager, check) == manager;
    XSync(display, False);
    XSetErrorHandler(previous);
    return running && !requestFailed;
}

ManagerFullScreen managerFullScreen(SDL_Window* window) {
    const std::optional<SDL_SysWMinfo> info = x11Info(window);
    if (!info) {
        return ManagerFullScreen::Unknown;
    }
    Display* display = info->info.x11.display;
    const Atom stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullAtom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, info->info.x11.window, stateAtom, 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) != Success) {
        return ManagerFullScreen::Unknown;
    }
    bool full = false;
    if (type == XA_ATOM && format == 32 && data != nullptr) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        full = std::find(atoms, atoms + count, fullAtom) != atoms + count;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return full ? ManagerFullScreen::Yes : ManagerFullScreen::No;
}

}  // namespace cinaro

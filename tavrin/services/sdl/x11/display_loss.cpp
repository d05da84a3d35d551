#include "tavrin/services/sdl/x11/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

#include "tavrin/services/posix/terminal.h"

namespace tavrin::sdl {
namespace {

// Called by the display library when the connection fails; it must not return.
extern "C" int on_lost_display(Display*) {
    static constexpr char kLine[] = "tavrin: lost the connection to the display\n";
    posix::restore_terminal();
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(1);
}

// Set by the error handler in place while a window that may be gone is
// asked about.
bool request_failed = false;

int note_request_error(Display*, XErrorEvent*) {
    request_failed = true;
    return 0;
}

// The window named by `of`'s _NET_SUPPORTING_WM_CHECK property, or None.
Window supporting_window(Display* display, Window of, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr)
        XFree(data);
    return named;
}

// Fills `info` for a window on an X server; false for any other window.
bool x11_window_info(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
           info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr;
}

}  // namespace

void end_on_lost_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        XSetIOErrorHandler(on_lost_display);
    }
}

int display_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_window_info(window, info))
        return -1;
    return XConnectionNumber(info.info.x11.display);
}

bool server_window_size(SDL_Window* window, int& width, int& height) {
    SDL_SysWMinfo info;
    if (!x11_window_info(window, info))
        return false;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return width > 0 && height > 0;
}

bool can_be_made_full_screen(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_window_info(window, info))
        return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // The root names the manager's own window, which names itself; a name
    // left behind by a manager that has gone names a window that is gone,
    // and asking about it is an error, not a failed call.
    XSync(display, False);
    request_failed = false;
    auto* previous = XSetErrorHandler(note_request_error);
    const Window manager = supporting_window(display, DefaultRootWindow(display), check);
    const bool running = manager != None && supporting_window(display, manager, check) == manager;
    XSync(display, False);
    XSetErrorHandler(previous);
    return running && !request_failed;
}

ManagerFullScreen manager_full_screen(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_window_info(window, info))
        return ManagerFullScreen::Unknown;
    Display* display = info.info.x11.display;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ManagerFullScreen shown = ManagerFullScreen::Unknown;
    if (XGetWindowProperty(display, info.info.x11.window, state, 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success) {
        shown = ManagerFullScreen::No;
        if (type == XA_ATOM && format == 32 && data != nullptr) {
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (atoms[i] == full)
                    shown = ManagerFullScreen::Yes;
        }
    }
    if (data != nullptr)
        XFree(data);
    return shown;
}

}  // namespace tavrin::sdl

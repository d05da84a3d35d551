#include "tavrin/services/sdl/x11/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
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

}  // namespace

void end_on_lost_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        XSetIOErrorHandler(on_lost_display);
    }
}

int display_connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) {
        return -1;
    }
    return XConnectionNumber(info.info.x11.display);
}

bool server_window_size(SDL_Window* window, int& width, int& height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) {
        return false;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return width > 0 && height > 0;
}

}  // namespace tavrin::sdl

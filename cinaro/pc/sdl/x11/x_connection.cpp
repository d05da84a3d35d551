#include "cinaro/pc/sdl/x11/x_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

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

}  // namespace

void endOnLostDisplay() {
    XSetIOErrorHandler(onDisplayLost);
}

int connectionDescriptor(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return XConnectionNumber(info.info.x11.display);
    }
    return -1;
}

}  // namespace cinaro

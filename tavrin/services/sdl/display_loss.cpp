#include "tavrin/services/sdl/display_loss.h"

#include <SDL.h>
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
    if (driver != nullptr && std::strcmp(driver, "x11") == 0)
        XSetIOErrorHandler(on_lost_display);
}

}  // namespace tavrin::sdl

/*
 * Turns three environment values into a choice, the choice into a driver name to request, and
 * judges from the name of the started driver whether a window shows.
 */
#include "cinaro/pc/sdl/video_driver.h"

namespace cinaro {
namespace {

bool named(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

VideoDriver chooseVideoDriver(const char* asked, const char* display, const char* waylandDisplay) {
    if (named(asked)) {
        return VideoDriver::AsAsked;
    }
    // Tested before Wayland, so a desktop with both set, as with XWayland, gets X11.
    if (named(display)) {
        return VideoDriver::X11;
    }
    if (named(waylandDisplay)) {
        return VideoDriver::Wayland;
    }
    return VideoDriver::NoDisplay;
}

const char* sdlDriverName(VideoDriver choice) {
    switch (choice) {
        case VideoDriver::X11:
            return "x11";
        case VideoDriver::Wayland:
            return "wayland";
        case VideoDriver::AsAsked:
        case VideoDriver::NoDisplay:
            break;
    }
    return nullptr;
}

bool driverShowsWindow(std::string_view started, VideoDriver choice) {
    if (choice == VideoDriver::AsAsked) {
        return true;
    }
    // Any other non-empty name passes, even under NoDisplay; an empty one fails.
    return !started.empty() && started != "dummy" && started != "offscreen";
}

}  // namespace cinaro

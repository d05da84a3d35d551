/*
 * Picks a video driver from the first non-empty value, in the order asked, display,
 * wayland_display, and judges by the started driver's name whether a window will be seen.
 */
#include "tavrin/services/sdl/video_driver.h"

namespace tavrin::sdl {
namespace {

bool named(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

VideoDriver choose_video_driver(const char* asked, const char* display,
                                const char* wayland_display) {
    if (named(asked))
        return VideoDriver::AsAsked;
    // With both displays set, as under XWayland, X11 wins.
    if (named(display))
        return VideoDriver::X11;
    if (named(wayland_display))
        return VideoDriver::Wayland;
    return VideoDriver::NoDisplay;
}

bool driver_shows_a_window(std::string_view started, VideoDriver choice) {
    if (choice == VideoDriver::AsAsked)
        return true;
    return started != "dummy" && started != "offscreen" && !started.empty();
}

}  // namespace tavrin::sdl

// Which video driver the window is opened with, from the environment the
// program was started in.
#pragma once

#include <string_view>

namespace tavrin::sdl {

enum class VideoDriver {
    AsAsked,    // SDL_VIDEODRIVER names one: SDL takes it
    X11,        // an X server (XWayland included), where the host code lives
    Wayland,    // a Wayland desktop without an X server
    NoDisplay,  // nothing to show a window on
};

// From the values of SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY (nullptr
// when unset). An empty value counts as unset: it names nothing.
VideoDriver choose_video_driver(const char* asked, const char* display,
                                const char* wayland_display);

// Whether the driver SDL started shows a window: its dummy and offscreen
// drivers show nothing, and count only when they were asked for.
bool driver_shows_a_window(std::string_view started, VideoDriver choice);

}  // namespace tavrin::sdl

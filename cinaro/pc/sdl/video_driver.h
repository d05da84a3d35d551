// Which video driver the window is opened with, from the environment the
// program was started in.
#pragma once

#include <string_view>

namespace cinaro {

enum class VideoDriver {
    AsAsked,    // SDL_VIDEODRIVER names one: SDL takes it
    X11,        // an X server (XWayland included), where the host code lives
    Wayland,    // a Wayland desktop without an X server
    NoDisplay,  // nothing to show a window on
};

// From the values of SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY (null when
// unset). An empty value names nothing and counts as unset.
VideoDriver chooseVideoDriver(const char* asked, const char* display, const char* waylandDisplay);

// The SDL driver name to ask for, or null for SDL's own choice (AsAsked)
// and for NoDisplay.
const char* sdlDriverName(VideoDriver choice);

// Whether the driver SDL started shows a window: its dummy and offscreen
// drivers show nothing, and count only when they were asked for.
bool driverShowsWindow(std::string_view started, VideoDriver choice);

}  // namespace cinaro

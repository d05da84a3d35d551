// Where and how large the window opens, and what Alt+Enter makes of it.
#pragma once

#include <algorithm>

namespace cinaro {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The largest whole multiple k >= 1 of 320x240 (the picture at the 4:3
// shape of a VGA monitor) whose width and height both stay within 90 % of
// the desktop's usable area.
constexpr WindowSize windowSizeFor(int usableWidth, int usableHeight) {
    int k = 1;
    while (static_cast<long long>(k + 1) * 320 * 10 <= static_cast<long long>(usableWidth) * 9 &&
           static_cast<long long>(k + 1) * 240 * 10 <= static_cast<long long>(usableHeight) * 9) {
        ++k;
    }
    return {320 * k, 240 * k};
}

// The window's position along one axis of a screen that starts at `start`
// and is `length` long: centred, and never before the screen's start, so a
// window larger than the screen sits at its start.
constexpr int placeOnScreen(int start, int length, int windowLength) {
    const int spare = length - windowLength;
    return spare > 0 ? start + spare / 2 : start;
}

// Full screen, by the desktop's window manager or, without one, by the
// window itself covering the screen.
enum class FullScreen { No, ByDesktop, ByHand };

// What Alt+Enter makes of a window that is `now`: full screen by the
// desktop where a window manager can do it, else by the window covering the
// screen; and back, the way it came.
constexpr FullScreen toggledFullScreen(FullScreen now, bool desktopCanDoIt) {
    if (now != FullScreen::No) {
        return FullScreen::No;
    }
    return desktopCanDoIt ? FullScreen::ByDesktop : FullScreen::ByHand;
}

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// A window that covers `screen` by itself: the screen's place and size, and
// a least size lowered to the screen's where the screen is smaller than
// `least`, so that it is covered too.
struct Covering {
    ScreenRect window;
    WindowSize least;
    bool operator==(const Covering&) const = default;
};
constexpr Covering coverScreen(ScreenRect screen, WindowSize least) {
    return {screen, {std::min(least.width, screen.width), std::min(least.height, screen.height)}};
}

}  // namespace cinaro

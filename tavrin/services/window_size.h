// The size a window opens at: the largest whole multiple k >= 1 of 320x240
// whose width and height both stay within 90 % of the desktop's usable
// area; where it opens: centred on that area, never at a negative
// position, and at the area's top left corner when the window does not fit;
// and what Alt+Enter makes of it.
#pragma once

#include <algorithm>

namespace tavrin::detail {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

constexpr WindowSize window_size_for(int usable_width, int usable_height) {
    int k = 1;
    // k * 320 <= 0.9 * width, in whole numbers.
    while (static_cast<long long>(k + 1) * 320 * 10 <= static_cast<long long>(usable_width) * 9 &&
           static_cast<long long>(k + 1) * 240 * 10 <= static_cast<long long>(usable_height) * 9) {
        ++k;
    }
    return {320 * k, 240 * k};
}

struct WindowPosition {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPosition&) const = default;
};

// `left`, `top`, `width` and `height` give the usable area on the desktop.
constexpr WindowPosition window_position_for(int left, int top, int width, int height,
                                             WindowSize window) {
    if (window.width > width || window.height > height)
        return {left < 0 ? 0 : left, top < 0 ? 0 : top};
    const int x = left + (width - window.width) / 2;
    const int y = top + (height - window.height) / 2;
    return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

// Full screen, by the desktop's window manager or, without one, by the
// window itself covering the screen.
enum class FullScreen { No, ByDesktop, ByHand };

// What Alt+Enter makes of a window that is `now`: full screen by the
// desktop where a window manager can do it, else by the window covering the
// screen; and back, the way it came.
constexpr FullScreen toggled_full_screen(FullScreen now, bool desktop_can_do_it) {
    if (now != FullScreen::No)
        return FullScreen::No;
    return desktop_can_do_it ? FullScreen::ByDesktop : FullScreen::ByHand;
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
constexpr Covering cover_screen(ScreenRect screen, WindowSize least) {
    return {screen, {std::min(least.width, screen.width), std::min(least.height, screen.height)}};
}

}  // namespace tavrin::detail

// Where and how large the window opens.
#pragma once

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

}  // namespace cinaro

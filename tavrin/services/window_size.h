// The size a window opens at: the largest whole multiple k >= 1 of 320x240
// whose width and height both stay within 90 % of the desktop's usable area.
#pragma once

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

}  // namespace tavrin::detail

// Pictures for the encoder and round-trip tests.
#pragma once

#include <cstdint>
#include <string>

#include "cinaro/fli/flc.h"

namespace flitool::testing {

inline cinaro::FlcPicture blankPicture(int width, int height) {
    std::string error;
    return *cinaro::makeFlcPicture(width, height, error);
}

inline void greyRamp(cinaro::FlcPicture& p, int shift) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            p.palette[3 * i + c] = static_cast<std::uint8_t>(i + shift * c);
}

// Wide areas of one colour and slow ramps: runs for BYTE_RUN and DELTA_FLC.
inline cinaro::FlcPicture smoothPicture(int width, int height, int seed) {
    cinaro::FlcPicture p = blankPicture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>((x / 7 + y / 5 + seed) % 32 + (x > width / 2 ? 100 : 0));
    greyRamp(p, seed);
    return p;
}

inline cinaro::FlcPicture noisePicture(int width, int height, std::uint32_t seed) {
    cinaro::FlcPicture p = blankPicture(width, height);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& v : p.pixels) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(state >> 24);
    }
    greyRamp(p, 3);
    return p;
}

// `base` with a few scattered changes: the last column, the first pixel,
// and two changes more than 255 pixels apart on one line.
inline cinaro::FlcPicture touchedPicture(cinaro::FlcPicture p) {
    const int w = p.width;
    auto set = [&](int x, int y, std::uint8_t v) {
        if (x >= 0 && x < w && y < p.height)
            p.pixels[static_cast<std::size_t>(y) * w + x] ^= v;
    };
    set(w - 1, 0, 0x55);
    set(0, p.height / 2, 0x21);
    set(w - 1, p.height - 1, 0x0F);
    set(1, p.height - 1, 0x40);
    set(w - 2, p.height - 1, 0x40);
    set(w / 3, 0, 0x33);
    p.palette[3 * 200] ^= 0xFF;
    return p;
}

}  // namespace flitool::testing

#include "cinaro/fli/startup_palette.h"

#include <cstddef>

namespace cinaro {

namespace {

std::array<std::uint8_t, kPaletteBytes> makeStartupPalette() {
    std::array<std::uint8_t, kPaletteBytes> levels{};
    // Attributes 0-15: the sixteen text colours.
    static constexpr std::uint8_t kText[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    // Attributes 16-31: a grey ramp.
    static constexpr std::uint8_t kGrey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                               28, 32, 36, 40, 45, 50, 56, 63};
    // Attributes 32-247: nine rings of 24 hues, three brightnesses (high,
    // moderate, low) at three saturations each, given by the five levels
    // that a ring steps through from its lowest to its highest.
    static constexpr std::uint8_t kRings[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};

    std::size_t at = 0;
    auto put = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        levels[at++] = r;
        levels[at++] = g;
        levels[at++] = b;
    };
    for (const auto& c : kText) {
        put(c[0], c[1], c[2]);
    }
    for (std::uint8_t v : kGrey) {
        put(v, v, v);
    }
    for (const auto& ring : kRings) {
        const std::uint8_t lo = ring[0];
        const std::uint8_t hi = ring[4];
        // Blue to magenta to red to yellow to green to cyan and back to blue:
        // one channel rises or falls through the ring's levels in each sixth.
        for (int step = 0; step < 4; ++step)
            put(ring[step], lo, hi);
        for (int step = 0; step < 4; ++step)
            put(hi, lo, ring[4 - step]);
        for (int step = 0; step < 4; ++step)
            put(hi, ring[step], lo);
        for (int step = 0; step < 4; ++step)
            put(ring[4 - step], hi, lo);
        for (int step = 0; step < 4; ++step)
            put(lo, hi, ring[step]);
        for (int step = 0; step < 4; ++step)
            put(lo, ring[4 - step], hi);
    }
    // Entries 248 to 255 stay black.
    return levels;
}

}  // namespace

const std::array<std::uint8_t, kPaletteBytes>& startupPalette() {
    static const std::array<std::uint8_t, kPaletteBytes> levels = makeStartupPalette();
    return levels;
}

}  // namespace cinaro

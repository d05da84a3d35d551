// Icons from a 320x200 indexed picture: a part of it that looks square on a
// 4:3 monitor, resampled to the sizes of the hicolor theme, written as PNGs
// and as an RGBA array that a program builds in as its window icon.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace icons {

// A region of the 320x200 picture. On a 4:3 monitor its pixels are 1.2 times
// as high as wide, so a region of 6w x 5w pixels looks square.
struct Region {
    int x = 0;
    int y = 0;
    int width = 240;
    int height = 200;
};

// `pixels`: 64000 attributes, row by row; `levels`: 256 x (red, green, blue),
// each 0-63. Writes DIR/NAME-SIZE.png for SIZE 16, 22, 24, 32, 48, 64, 128
// and 256, the scalable DIR/NAME.svg, and HEADER: `kWindowIconSize` and
// `kWindowIconRgba` (64x64, 8-bit RGBA rows).
// Returns a process exit status; says what failed on standard error.
int write_icons(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> levels,
                Region region, const std::string& dir, const std::string& name,
                const std::string& header);

}  // namespace icons

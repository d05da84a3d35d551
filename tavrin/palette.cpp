#include "tavrin/palette.h"

#include <cstdint>

namespace tavrin {

PaletteTable palette_table{};

namespace {

// A level formula L + offset; kOff keeps the level at 0 for the whole ramp.
constexpr int kOff = -1;

struct Ramp {
    int first;
    int count;
    int red, green, blue;
};

// Dark to light: blue, cyan, green, yellow, red, magenta, greenish grey,
// bluish grey, reddish grey, greyish blue, grey.
constexpr Ramp kRamps[] = {
    {1, 20, kOff, kOff, 13}, {21, 20, kOff, 13, 13},   {41, 20, kOff, 13, kOff},
    {61, 20, 13, 13, kOff},  {81, 20, 13, kOff, kOff}, {101, 20, 13, 2, 13},
    {121, 20, 4, 12, 9},     {141, 20, 2, 4, 9},       {161, 20, 9, 2, 3},
    {181, 20, 1, 2, 12},     {201, 21, 13, 13, 13},
};

PaletteValue level(std::int16_t l, int offset) {
    return offset == kOff ? 0 : l + offset;
}

}  // namespace

void build_palette() {
    for (const Ramp& ramp : kRamps) {
        std::int16_t l = 0;
        for (int entry = ramp.first; entry < ramp.first + ramp.count; ++entry) {
            l = static_cast<std::int16_t>(l + 2);
            palette_table[static_cast<std::size_t>(entry)] =
                65536 * level(l, ramp.blue) + 256 * level(l, ramp.green) + level(l, ramp.red);
        }
    }
}

void load_palette() {
    set_palette_table(palette_table, 1);
}

}  // namespace tavrin

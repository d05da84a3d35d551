/*
 * Checks the colour table made by build_palette and what the screen shows once load_palette has
 * copied it there. The fixture builds palette_table afresh from reset state for each test. Two
 * tests read the table directly, and the last one sets mode 13, loads the table and reads the
 * screen's levels back.
 */
#include "tavrin/palette.h"

#include <gtest/gtest.h>

#include "tests/tavrin/program_run.h"

namespace tavrin::testing {
namespace {

struct Levels {
    int red, green, blue;
};

// Red is in the lowest byte, then green, then blue: 983040 is 15 * 65536, so blue 15, and 3855 is
// 15 * 256 + 15, so green and red 15.
Levels levels_of(PaletteValue v) {
    return {v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF};
}

struct WorkedEntry {
    int entry;
    Levels expected;
};

class BuildPalette : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        build_palette();
    }
    scripted::ScriptedMachine machine;
};

// The ramps start 20 entries apart, at 1, 21, 41 and so on. In the first, blue rises by 2 an
// entry: 15 at entry 1, 15 + 2 * 15 = 45 at 16 and 53 at 20. The grey one from 201 has 21 entries
// and ends at 55.
TEST_F(BuildPalette, WorkedEntriesHoldTheirLevels) {
    const WorkedEntry cases[] = {
        {1, {0, 0, 15}},     {16, {0, 0, 45}},    {20, {0, 0, 53}},    {21, {0, 15, 15}},
        {40, {0, 53, 53}},   {41, {0, 15, 0}},    {61, {15, 15, 0}},   {81, {15, 0, 0}},
        {101, {15, 4, 15}},  {120, {53, 42, 53}}, {121, {6, 14, 11}},  {141, {4, 6, 11}},
        {161, {11, 4, 5}},   {181, {3, 4, 14}},   {200, {41, 42, 52}}, {201, {15, 15, 15}},
        {221, {55, 55, 55}},
    };
    for (const auto& c : cases) {
        const Levels got = levels_of(palette_table[static_cast<std::size_t>(c.entry)]);
        EXPECT_EQ(got.red, c.expected.red) << "entry " << c.entry;
        EXPECT_EQ(got.green, c.expected.green) << "entry " << c.entry;
        EXPECT_EQ(got.blue, c.expected.blue) << "entry " << c.entry;
    }
    EXPECT_EQ(palette_table[1], 983040);
    EXPECT_EQ(palette_table[61], 3855);
    EXPECT_EQ(palette_table[81], 15);
}

TEST_F(BuildPalette, EntriesOutsideTheRampsStayBlack) {
    EXPECT_EQ(palette_table[0], 0);
    // The range goes up to 256 because attribute 255 takes that entry.
    for (std::size_t entry = 222; entry <= 256; ++entry)
        EXPECT_EQ(palette_table[entry], 0) << entry;
}

TEST_F(BuildPalette, AttributeTakesTheEntryAfterIt) {
    set_screen_mode(13);
    load_palette();
    const auto levels = palette_levels();
    auto attribute = [&](int a) {
        const auto i = static_cast<std::size_t>(3 * a);
        return Levels{levels[i], levels[i + 1], levels[i + 2]};
    };
    // Attributes 220 and 221 straddle the end of the grey ramp: they take entry 221, the last
    // grey, and entry 222, which is black.
    const Levels a0 = attribute(0), a15 = attribute(15), a220 = attribute(220),
                 a221 = attribute(221), a255 = attribute(255);
    EXPECT_EQ(a0.blue, 15);
    EXPECT_EQ(a15.blue, 45);  // the help text's colour
    EXPECT_EQ(a220.red + a220.green + a220.blue, 3 * 55);
    EXPECT_EQ(a221.red + a221.green + a221.blue, 0);
    EXPECT_EQ(a255.red + a255.green + a255.blue, 0);
}

}  // namespace
}  // namespace tavrin::testing

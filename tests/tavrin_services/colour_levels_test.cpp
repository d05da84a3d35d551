// 6-bit levels as 8-bit colours.
#include "tavrin/services/colour_levels.h"

#include <gtest/gtest.h>

namespace tavrin::testing {
namespace {

TEST(ColourLevels, SixBitLevelsRoundToTheNearestEightBitValue) {
    struct Case {
        std::uint8_t level;
        std::uint8_t expected;
    };
    // 15 * 255 / 63 = 60.7 and 48 * 255 / 63 = 194.3: repeating the top bits
    // would give 60 and 195.
    const Case cases[] = {{0, 0},    {1, 4},    {15, 61},  {21, 85},  {31, 125}, {32, 130},
                          {42, 170}, {48, 194}, {62, 251}, {63, 255}, {64, 0},   {127, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(detail::level_to_8bit(c.level), c.expected) << int(c.level);
}

}  // namespace
}  // namespace tavrin::testing

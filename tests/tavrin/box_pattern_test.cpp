/*
 * Checks how the box pattern moves, is drawn, is placed and gets its steps and colour. The fixture
 * gives each test reset program state in mode 13; a test then sets the global box_pattern or
 * relies on the generator's state, calls an operation, and reads back box_pattern and the frame.
 * ReferenceRandom is stepped beside the program's own generator, so the order of the random draws
 * is checked as well as their use.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "tests/tavrin/program_run.h"

namespace tavrin::testing {
namespace {

class BoxPatternTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_state();
        set_screen_mode(13);
    }
    // With attribute 0 on a freshly set screen this is the number of pixels drawn, provided the
    // drawing colour is not 0 itself.
    int count_pixels_not(std::uint8_t attribute) const {
        int n = 0;
        for (auto p : frame_pixels())
            n += p != attribute;
        return n;
    }
    // A member is constructed before SetUp runs, so the reset and the mode change already happen
    // on this machine.
    scripted::ScriptedMachine machine;
};

struct AdvanceCase {
    std::int16_t x, y, step, expected_x, expected_y;
};

// The cases pin the wrap at 150 for x and 99 for y: 149 + 1 gives 0, and -98 with step 1 reaches
// -99, which also becomes 0.
TEST_F(BoxPatternTest, AdvanceWrapsOntoTheCentreLines) {
    // x adds its step, y subtracts it; the remainder truncates towards zero.
    const AdvanceCase cases[] = {
        {149, 98, 1, 0, 97}, {-149, -98, -1, 0, -97},  {148, -98, 1, 149, 0},
        {10, 98, -1, 9, 0},  {0, 0, -1, -1, 1},        {5, 5, 0, 5, 5},
        {-1, -1, 1, 0, -2},  {-148, 97, -1, -149, 98},
    };
    for (const auto& c : cases) {
        // Both corners get the same position and steps, so one case checks the two of them.
        box_pattern = BoxPattern{c.x, c.y, c.x, c.y, c.step, c.step, c.step, c.step, 0};
        advance_box();
        EXPECT_EQ(box_pattern.x1, c.expected_x) << c.x << " step " << c.step;
        EXPECT_EQ(box_pattern.x2, c.expected_x) << c.x << " step " << c.step;
        EXPECT_EQ(box_pattern.y1, c.expected_y) << c.y << " step " << c.step;
        EXPECT_EQ(box_pattern.y2, c.expected_y) << c.y << " step " << c.step;
    }
}

struct ColourCase {
    std::int16_t before, after;
    std::uint8_t attribute;
};

TEST_F(BoxPatternTest, GroupAttributeIsTheLowByteOfTheWrappedCounter) {
    const ColourCase cases[] = {
        {0, 1, 1},          {254, 255, 255},     {255, 256, 0}, {510, 511, 255},
        {32767, -32768, 0}, {-32768, -32767, 1}, {-2, -1, 255}, {-1, 0, 0},
    };
    for (const auto& c : cases) {
        set_screen_mode(13);  // every pixel back to 0
        box_pattern = BoxPattern{10, 10, 20, 20, 0, 0, 0, 0, c.before};
        // No interval event has been started, so the check point on entry has nothing to run and
        // the group must be drawn.
        ASSERT_EQ(draw_box_group(), Flow::Proceed);
        EXPECT_EQ(box_pattern.colour, c.after) << c.before;
        EXPECT_EQ(pixel(kCentreX + 10, kCentreY + 10), c.attribute) << c.before;
    }
}

// The counter goes from 99 to 100 before drawing, hence attribute 100. With the centre at (155,
// 103) the group spans rows 63 to 143, so the mirror image of a drawn pixel is inside the frame
// too.
TEST_F(BoxPatternTest, GroupIsMirroredAboutTheCentrePoint) {
    box_pattern = BoxPattern{37, -12, 5, 40, 1, 1, 1, 1, 99};
    ASSERT_EQ(draw_box_group(), Flow::Proceed);
    const auto expected = group_pixels(box_pattern);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool drawn = pixel(x, y) == 100;
            EXPECT_EQ(drawn, expected.count({x, y}) == 1) << x << "," << y;
            if (drawn) {
                EXPECT_EQ(pixel(2 * kCentreX - x, 2 * kCentreY - y), 100) << x << "," << y;
            }
        }
    }
    // Drawing leaves the corners where they were.
    EXPECT_EQ(box_pattern.x1, 37);
    EXPECT_EQ(box_pattern.y2, 40);
}

// A box with equal corners shrinks to one point. Its mirror images lie at 155 ± 20 and 103 ± 30,
// and stay four separate pixels because neither offset is 0.
TEST_F(BoxPatternTest, EqualCornersGiveFourPoints) {
    box_pattern = BoxPattern{20, 30, 20, 30, 0, 0, 0, 0, 4};
    ASSERT_EQ(draw_box_group(), Flow::Proceed);
    EXPECT_EQ(count_pixels_not(0), 4);
    EXPECT_EQ(pixel(175, 133), 5);
    EXPECT_EQ(pixel(135, 133), 5);
    EXPECT_EQ(pixel(135, 73), 5);
    EXPECT_EQ(pixel(175, 73), 5);
}

TEST_F(BoxPatternTest, BoxReachingBelowTheFrameIsClipped) {
    // Rows 2 to 204: the mirrored images run below row 199.
    box_pattern = BoxPattern{101, -101, 3, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(draw_box_group(), Flow::Proceed);
    EXPECT_EQ(pixel(kCentreX + 101, 2), 1);
    // The vertical edge runs on to the last row. Column 50 in the next check lies between the
    // vertical edges, so it would be set only if the bottom edge had been moved up to row 199.
    EXPECT_EQ(pixel(kCentreX + 101, 199), 1);
    EXPECT_EQ(pixel(kCentreX + 50, 199), 0);  // the edge at row 204 is not drawn
    EXPECT_EQ(count_pixels_not(0), static_cast<int>(group_pixels(box_pattern).size()));
}

// From the start seed the generator gives 0.7055475, 0.5334240, 0.5795186, ...
TEST_F(BoxPatternTest, NewStepsAndColourFollowTheRandomValuesInOrder) {
    std::uint32_t s = ReferenceRandom::kStartSeed;
    float r[5];
    for (float& v : r) {
        s = ReferenceRandom::next(s);
        v = static_cast<float>(s) / 16777216.0f;
    }
    // Checks the reference generator itself first, so that a mismatch further down points to the
    // program.
    ASSERT_NEAR(r[0], 0.7055475, 1e-6);
    ASSERT_EQ(choose_new_steps(), Flow::Proceed);
    // Three equal ranges: 0.7055 gives step 1, while 0.5334 and 0.5795 both give 0.
    auto step = [](float v) { return v < 1.0f / 3 ? -1 : v < 2.0f / 3 ? 0 : 1; };
    EXPECT_EQ(box_pattern.step_x1, step(r[0]));
    EXPECT_EQ(box_pattern.step_x2, step(r[1]));
    EXPECT_EQ(box_pattern.step_y1, step(r[2]));
    EXPECT_EQ(box_pattern.step_y2, step(r[3]));
    // lround takes halves away from zero, which agrees with the program only while the product is
    // not exactly halfway; HalfwayColourGoesToTheEvenNeighbour covers that case.
    EXPECT_EQ(box_pattern.colour, std::lround(221.0 * r[4]));
    EXPECT_EQ(count_pixels_not(0), 0);
}

TEST_F(BoxPatternTest, NewBoxFollowsTheRandomValuesInOrderAndIsDrawn) {
    // 0.7055475 -> x1 72, 0.5334240 -> x2 54, 0.5795186 * 72 = 41.7 -> y1 -42.
    ASSERT_EQ(place_new_box(), Flow::Proceed);
    EXPECT_EQ(box_pattern.x1, 72);
    EXPECT_EQ(box_pattern.x2, 54);
    EXPECT_EQ(box_pattern.y1, -42);
    // y2 is bounded by x2, here 54, just as y1 was scaled by x1.
    EXPECT_LE(box_pattern.y2, 0);
    EXPECT_GE(box_pattern.y2, -54);
    EXPECT_EQ(box_pattern.colour, 1);
    EXPECT_EQ(pixel(kCentreX + 72, kCentreY - 42), 1);
    EXPECT_EQ(pixel(kCentreX - 72, kCentreY + 42), 1);
}

// Steers the random service of a fresh machine so that its next value is
// exactly `state` / 2^24: the low byte of the seed is walked there with
// plain draws, the upper 16 bits are set by seed_random.
void steer_next_random_to(std::uint32_t state) {
    // The generator steps before it returns a value, so it has to be left one state before the
    // wanted one.
    const std::uint32_t before = ReferenceRandom::previous(state);
    std::uint32_t s = ReferenceRandom::kStartSeed;
    // Draws change the upper bits as well, so this walk must come before the seeding. s only stays
    // in step with the program if the generator starts from the start seed.
    while ((s & 0xFF) != (before & 0xFF)) {
        (void)random_unit();
        s = ReferenceRandom::next(s);
    }
    // Places the upper 16 of the 24 state bits in bits 32 to 47 of the double. Only the bit
    // pattern matters, hence bit_cast and not a numeric conversion.
    const std::uint64_t bits = static_cast<std::uint64_t>(before >> 8) << 32;
    seed_random(std::bit_cast<double>(bits));
}

TEST_F(BoxPatternTest, HalfwayColourGoesToTheEvenNeighbour) {
    // The fifth value 0.5 gives 221 * 0.5 = 110.5, which must become 110.
    std::uint32_t s = 0x800000;
    // 0x800000 / 2^24 is 0.5. Four steps back gives the state for the first draw, so the four
    // steps use up the values before it and the colour gets 0.5.
    for (int i = 0; i < 4; ++i)
        s = ReferenceRandom::previous(s);
    steer_next_random_to(s);
    ASSERT_EQ(choose_new_steps(), Flow::Proceed);
    EXPECT_EQ(box_pattern.colour, 110);
}

}  // namespace
}  // namespace tavrin::testing

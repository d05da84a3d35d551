/*
 * Checks the animation model's small conversions and its consistency check against tables of
 * worked values. Each test walks an array of cases, and the streamed value or name tells which row
 * failed. The palette test also sends a whole frame through displayPalette, and the consistency
 * test spoils a fresh animation from twoByTwo for each row.
 */
#include <gtest/gtest.h>

#include "tools/flitool/model/animation.h"

namespace flitool::model {
namespace {

TEST(Delays, ExactFractionsOfASecond) {
    struct Case {
        DelayUnit unit;
        std::uint32_t delay;
        std::uint64_t numerator;
        std::uint64_t denominator;
    };
    // A tick is 0x4242 / 1193182 s.
    const Case cases[] = {
        {DelayUnit::Ticks, 1, 8481, 596591},
        {DelayUnit::Ticks, 2, 16962, 596591},
        {DelayUnit::Ticks, 0, 0, 1},
        {DelayUnit::Milliseconds, 40, 1, 25},
        {DelayUnit::Milliseconds, 1000, 1, 1},
        {DelayUnit::Milliseconds, 0, 0, 1},
        // 596591 ticks last 8481 s.
        {DelayUnit::Ticks, 596591, 8481, 1},
    };
    for (const Case& c : cases) {
        // Numerator and denominator are compared apart, so the fraction must come back in lowest
        // terms: 40 ms is 40/1000 and has to be 1/25, and a zero delay has to be 0/1.
        const Seconds s = delaySeconds(c.unit, c.delay);
        EXPECT_EQ(s.numerator, c.numerator) << c.delay;
        EXPECT_EQ(s.denominator, c.denominator) << c.delay;
    }
}

TEST(PixelAspects, FromFlcAspectFields) {
    struct Case {
        std::uint16_t dx, dy;
        PixelAspect expected;
    };
    // The two fields come back swapped and reduced, 12:10 as 5:6, and a zero on either side falls
    // back to square pixels.
    const Case cases[] = {
        {6, 5, {5, 6}}, {12, 10, {5, 6}}, {1, 1, {1, 1}},
        {0, 5, {1, 1}}, {3, 0, {1, 1}},   {2, 3, {3, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flcPixelAspect(c.dx, c.dy), c.expected) << c.dx << ":" << c.dy;
    EXPECT_EQ(kFliPixelAspect, (PixelAspect{5, 6}));
}

TEST(Palettes, ShownAtEightBits) {
    struct Case {
        PaletteLevels levels;
        std::uint8_t stored;
        std::uint8_t shown;
    };
    // 32 on the DAC shows as 130, which is 32 * 4 plus its top two bits, 2; by the same sum 63
    // reaches 255. 69 keeps only 69 - 64 = 5 and shows as 20.
    const Case cases[] = {
        {PaletteLevels::Dac6, 0, 0},      {PaletteLevels::Dac6, 1, 4},
        {PaletteLevels::Dac6, 32, 130},   {PaletteLevels::Dac6, 63, 255},
        {PaletteLevels::Dac6, 69, 20},  // the DAC drops the two top bits
        {PaletteLevels::Full8, 200, 200}, {PaletteLevels::Full8, 63, 63},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayLevel(c.levels, c.stored), c.shown) << int{c.stored};

    Animation animation;
    animation.levels = PaletteLevels::Dac6;
    Frame frame;
    frame.palette[0] = 63;
    frame.palette[767] = 1;
    const Palette shown = displayPalette(animation, frame);
    EXPECT_EQ(shown[0], 255);
    EXPECT_EQ(shown[767], 4);
    // Nothing set this level, so a frame's palette has to start out zeroed.
    EXPECT_EQ(shown[1], 0);
}

Animation twoByTwo(int frames) {
    Animation animation;
    animation.width = 2;
    animation.height = 2;
    animation.frames.resize(static_cast<std::size_t>(frames));
    // Four pixels are 2 * 2, the count checkAnimation expects of a frame.
    for (auto& frame : animation.frames)
        frame.pixels.assign(4, 0);
    return animation;
}

TEST(Animations, ConsistencyNamesTheFault) {
    struct Case {
        const char* name;
        void (*spoil)(Animation&);
        const char* fault;
    };
    // The messages count frames from 1, so frames[1] is "frame 2".
    const Case cases[] = {
        {"sound", [](Animation&) {}, ""},
        {"no width", [](Animation& a) { a.width = 0; }, "is 0x2 pixels"},
        {"no frames", [](Animation& a) { a.frames.clear(); }, "has no frames"},
        {"short frame", [](Animation& a) { a.frames[1].pixels.resize(3); },
         "frame 2 has 3 pixels, not 4"},
        {"6-bit level of 64",
         [](Animation& a) {
             a.levels = PaletteLevels::Dac6;
             a.frames[0].palette[5] = 64;
         },
         "frame 1 has a palette level above 63"},
        {"8-bit level of 255", [](Animation& a) { a.frames[0].palette[5] = 255; }, ""},
        {"flat pixels", [](Animation& a) { a.aspect.height = 0; },
         "has a pixel aspect with a zero side"},
    };
    for (const Case& c : cases) {
        Animation animation = twoByTwo(2);
        c.spoil(animation);
        EXPECT_EQ(checkAnimation(animation), c.fault) << c.name;
    }
}

}  // namespace
}  // namespace flitool::model

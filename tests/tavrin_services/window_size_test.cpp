// The size the window opens at on desktops of several sizes, and what
// Alt+Enter makes of it.
#include "tavrin/services/window_size.h"

#include <gtest/gtest.h>

namespace tavrin::testing {
namespace {

using detail::cover_screen;
using detail::Covering;
using detail::FullScreen;
using detail::ScreenRect;
using detail::toggled_full_screen;
using detail::window_position_for;
using detail::window_size_for;
using detail::WindowPosition;
using detail::WindowSize;

TEST(WindowSize, LargestMultipleOf320x240WithinNinetyPercentOfTheDesktop) {
    struct Case {
        int usable_width, usable_height;
        WindowSize expected;
    };
    const Case cases[] = {
        {1280, 1024, {960, 720}},                               // 1280 wide would fill the width
        {1920, 1080, {1280, 960}},                              // 960 <= 972, the height decides
        {1920, 1040, {960, 720}},                               // a panel takes 40 rows: 960 > 936
        {3840, 2160, {2560, 1920}},                             // 1920 <= 1944
        {2560, 1440, {1600, 1200}}, {1423, 1067, {1280, 960}},  // both exactly at 90 %
        {1422, 1067, {960, 720}},                               // 1280 is just over 90 % of 1422
        {640, 480, {320, 240}},     {300, 200, {320, 240}},     // never below one times
        {0, 0, {320, 240}},                                     // no bounds known
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_size_for(c.usable_width, c.usable_height), c.expected)
            << c.usable_width << "x" << c.usable_height;
    }
}

TEST(WindowSize, PlacedOnTheScreenAndAtTheCornerWhenTooLarge) {
    struct Case {
        int left, top, width, height;
        WindowSize window;
        WindowPosition expected;
    };
    const Case cases[] = {
        {0, 0, 1024, 768, {640, 480}, {192, 144}},    // centred
        {0, 0, 1920, 1040, {960, 720}, {480, 160}},   // a panel takes the bottom rows
        {0, 40, 1920, 1040, {960, 720}, {480, 200}},  // a panel takes the top rows
        {0, 0, 320, 240, {320, 240}, {0, 0}},         // exactly fits
        {0, 0, 320, 200, {320, 240}, {0, 0}},         // too high: at the corner, not at y = -20
        {0, 0, 300, 400, {320, 240}, {0, 0}},         // too wide
        {1920, 0, 320, 200, {320, 240}, {1920, 0}},   // a second screen's corner
        {-50, -10, 1024, 768, {640, 480}, {142, 134}},
        {-50, -10, 100, 100, {320, 240}, {0, 0}},  // never negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_position_for(c.left, c.top, c.width, c.height, c.window), c.expected)
            << c.left << "," << c.top << " " << c.width << "x" << c.height;
    }
}

TEST(FullScreen, ByTheDesktopWhereItCanElseByCoveringTheScreenAndBackTheWayItCame) {
    struct Case {
        FullScreen now;
        bool desktop_can_do_it;
        FullScreen next;
    };
    const Case cases[] = {
        {FullScreen::No, true, FullScreen::ByDesktop},
        {FullScreen::No, false, FullScreen::ByHand},
        {FullScreen::ByDesktop, true, FullScreen::No},
        // A manager that has gone since does not keep the window full screen.
        {FullScreen::ByDesktop, false, FullScreen::No},
        {FullScreen::ByHand, false, FullScreen::No},
        // Nor does one that has come since: the window goes back by hand.
        {FullScreen::ByHand, true, FullScreen::No},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toggled_full_screen(c.now, c.desktop_can_do_it), c.next)
            << static_cast<int>(c.now) << " " << c.desktop_can_do_it;
    }
}

TEST(FullScreen, CoveringTakesTheScreensPlaceAndSizeEvenBelowTheLeastSize) {
    struct Case {
        ScreenRect screen;
        Covering expected;
    };
    const Case cases[] = {
        {{0, 0, 1024, 768}, {{0, 0, 1024, 768}, {320, 240}}},
        {{1920, 0, 1280, 1024}, {{1920, 0, 1280, 1024}, {320, 240}}},  // a second screen
        {{0, 0, 320, 200}, {{0, 0, 320, 200}, {320, 200}}},            // lower than the least
        {{-800, 0, 200, 600}, {{-800, 0, 200, 600}, {200, 240}}},      // narrower
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cover_screen(c.screen, {320, 240}), c.expected)
            << c.screen.x << "," << c.screen.y << " " << c.screen.width << "x" << c.screen.height;
    }
}

}  // namespace
}  // namespace tavrin::testing

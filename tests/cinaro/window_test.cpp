// The window's size and place on screens of several sizes, what Alt+Enter
// makes of it, and the video driver taken from the environment.
#include <gtest/gtest.h>

#include "cinaro/pc/sdl/video_driver.h"
#include "cinaro/pc/sdl/window_size.h"

namespace cinaro::testing {
namespace {

TEST(WindowSize, LargestMultipleOf320x240WithinNinetyPercentOfTheUsableArea) {
    struct Case {
        int usableWidth, usableHeight;
        WindowSize expected;
    };
    const Case cases[] = {
        {1280, 1024, {960, 720}},     // 1280 would be all of the width
        {1920, 1080, {1280, 960}},    // 960 <= 972: the height decides
        {1920, 1050, {960, 720}},     // a panel of 30 rows: 960 > 945
        {1024, 768, {640, 480}},      // 960 > 921.6
        {1067, 800, {960, 720}},      // 960 <= 960.3 and 720 <= 720: both just fit
        {1066, 800, {640, 480}},      // 960 > 959.4
        {7680, 4320, {5120, 3840}},   // 3840 <= 3888
        {320, 200, {320, 240}},       // never below one times, even if it is too large
        {0, 0, {320, 240}},           // no bounds known
        {-5, 2000000000, {320, 240}}  // nonsense bounds do not overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowSizeFor(c.usableWidth, c.usableHeight), c.expected)
            << c.usableWidth << "x" << c.usableHeight;
    }
}

TEST(WindowPlace, CentredButNeverBeforeTheScreensStart) {
    struct Case {
        int start, length, window, expected;
    };
    const Case cases[] = {
        {0, 1024, 720, 152},      // centred
        {0, 1023, 720, 151},      // an odd spare pixel goes after the window
        {0, 200, 240, 0},         // a 320x240 window on a 320x200 screen: at the top
        {0, 320, 320, 0},         // exactly as large as the screen
        {1920, 1080, 960, 1980},  // a second screen to the right
        {1920, 200, 240, 1920},   // on a small second screen, at its start
        {-640, 480, 240, -520},   // a screen left of the primary one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placeOnScreen(c.start, c.length, c.window), c.expected)
            << c.start << "+" << c.length << " window " << c.window;
    }
}

TEST(FullScreen, ByTheDesktopWhereItCanElseByCoveringTheScreenAndBackTheWayItCame) {
    struct Case {
        FullScreen now;
        bool desktopCanDoIt;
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
        EXPECT_EQ(toggledFullScreen(c.now, c.desktopCanDoIt), c.next)
            << static_cast<int>(c.now) << " " << c.desktopCanDoIt;
    }
}

TEST(FullScreen, CoveringTakesTheScreensPlaceAndSizeEvenBelowTheLeastSize) {
    struct Case {
        ScreenRect screen;
        Covering expected;
    };
    const Case cases[] = {
        {{0, 0, 1280, 1024}, {{0, 0, 1280, 1024}, {320, 240}}},
        {{1920, 0, 1024, 768}, {{1920, 0, 1024, 768}, {320, 240}}},  // a second screen
        {{0, 0, 320, 200}, {{0, 0, 320, 200}, {320, 200}}},          // lower than the least
        {{-800, 0, 200, 600}, {{-800, 0, 200, 600}, {200, 240}}},    // narrower
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coverScreen(c.screen, {320, 240}), c.expected)
            << c.screen.x << "," << c.screen.y << " " << c.screen.width << "x" << c.screen.height;
    }
}

TEST(VideoDriver, AskedThenTheXServerThenWaylandElseNoDisplay) {
    struct Case {
        const char* asked;
        const char* display;
        const char* wayland;
        VideoDriver expected;
        const char* sdlName;
    };
    const Case cases[] = {
        {"wayland", ":0", "wayland-0", VideoDriver::AsAsked, nullptr},
        {"dummy", nullptr, nullptr, VideoDriver::AsAsked, nullptr},
        // XWayland: the X server, where the host code is.
        {nullptr, ":0", "wayland-0", VideoDriver::X11, "x11"},
        {nullptr, ":1", nullptr, VideoDriver::X11, "x11"},
        {nullptr, nullptr, "wayland-0", VideoDriver::Wayland, "wayland"},
        {nullptr, nullptr, nullptr, VideoDriver::NoDisplay, nullptr},
        // An empty value names nothing.
        {"", "", "wayland-0", VideoDriver::Wayland, "wayland"},
        {"", "", "", VideoDriver::NoDisplay, nullptr},
    };
    for (const Case& c : cases) {
        const VideoDriver got = chooseVideoDriver(c.asked, c.display, c.wayland);
        EXPECT_EQ(got, c.expected)
            << (c.asked ? c.asked : "-") << " " << (c.display ? c.display : "-") << " "
            << (c.wayland ? c.wayland : "-");
        EXPECT_STREQ(sdlDriverName(got), c.sdlName);
    }
}

TEST(VideoDriver, FallbacksThatShowNothingCountOnlyWhenAsked) {
    struct Case {
        const char* started;
        VideoDriver choice;
        bool shows;
    };
    const Case cases[] = {
        {"x11", VideoDriver::X11, true},
        {"wayland", VideoDriver::Wayland, true},
        {"offscreen", VideoDriver::X11, false},
        {"dummy", VideoDriver::Wayland, false},
        {"", VideoDriver::X11, false},
        {"dummy", VideoDriver::AsAsked, true},
        {"offscreen", VideoDriver::AsAsked, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(driverShowsWindow(c.started, c.choice), c.shows) << c.started;
    }
}

}  // namespace
}  // namespace cinaro::testing

// The choice of the video driver from the environment.
#include "tavrin/services/sdl/video_driver.h"

#include <gtest/gtest.h>

namespace tavrin::testing {
namespace {

using sdl::VideoDriver;

// Checks by tables of cases how the video driver is picked from three environment values, and
// whether the driver that then started counts as showing a window. A named driver wins over both
// displays, and an X display wins over a Wayland one. Null and empty values are treated alike, as
// not set. The choice from the first step is an input of the second, since the same started driver
// can be judged differently.
TEST(VideoDriver, ChosenFromTheEnvironment) {
    struct Case {
        const char* asked;
        const char* display;
        const char* wayland;
        VideoDriver expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, VideoDriver::NoDisplay},
        {nullptr, ":0", nullptr, VideoDriver::X11},
        // XWayland: the X server is taken, where the host code lives.
        {nullptr, ":0", "wayland-0", VideoDriver::X11},
        {nullptr, nullptr, "wayland-0", VideoDriver::Wayland},
        {"wayland", ":0", "wayland-0", VideoDriver::AsAsked},
        {"dummy", nullptr, nullptr, VideoDriver::AsAsked},
        {"x11", nullptr, nullptr, VideoDriver::AsAsked},
        // Empty values name nothing.
        {"", ":0", nullptr, VideoDriver::X11},
        {nullptr, "", "wayland-0", VideoDriver::Wayland},
        {nullptr, "", "", VideoDriver::NoDisplay},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sdl::choose_video_driver(c.asked, c.display, c.wayland), c.expected)
            << (c.asked ? c.asked : "-") << " " << (c.display ? c.display : "-") << " "
            << (c.wayland ? c.wayland : "-");
    }
}

// "dummy" after a choice of X11 is a fallback with no window and doesn't count, but with AsAsked
// the same name is what was requested, so it does.
TEST(VideoDriver, FallbacksThatShowNothingCountOnlyWhenAsked) {
    struct Case {
        const char* started;
        VideoDriver choice;
        bool shows;
    };
    const Case cases[] = {
        {"x11", VideoDriver::X11, true},
        {"wayland", VideoDriver::Wayland, true},
        {"dummy", VideoDriver::X11, false},
        {"offscreen", VideoDriver::Wayland, false},
        {"", VideoDriver::X11, false},
        {"dummy", VideoDriver::AsAsked, true},
        {"offscreen", VideoDriver::AsAsked, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sdl::driver_shows_a_window(c.started, c.choice), c.shows) << c.started;
}

}  // namespace
}  // namespace tavrin::testing

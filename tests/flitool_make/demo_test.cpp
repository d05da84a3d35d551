// The bundled demo animation: every chunk type, a ring frame that closes
// the loop, and a file that plays cleanly.
#include <gtest/gtest.h>

#include <set>

#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/demo/demo_scene.h"

namespace {

using flitool::testing::samePicture;

// The pictures the renderer hands out directly are the reference for what the finished file shows
// when played.
TEST(Demo, UsesEveryChunkTypeAndLoopsSeamlessly) {
    std::vector<flitool::testing::Picture> pictures;
    flitool::renderDemo([&](const flitool::testing::Picture& p) { pictures.push_back(p); });
    const flitool::testing::Bytes file = flitool::buildDemoFli();
    const flitool::testing::Played played = flitool::testing::play(file);
    ASSERT_EQ(played.frameCount, flitool::kDemoFrames);
    EXPECT_EQ(played.speed, flitool::kDemoSpeed);
    // Playback yields one picture more than was rendered, the ring frame's. An ASSERT, because the
    // loop below indexes both lists by the same n.
    ASSERT_EQ(played.pictures.size(), pictures.size() + 1);
    for (std::size_t n = 0; n < pictures.size(); ++n)
        EXPECT_TRUE(samePicture(played.pictures[n], pictures[n])) << "frame " << n + 1;
    EXPECT_TRUE(samePicture(played.pictures.back(), pictures.front())) << "the ring frame";

    std::set<std::uint16_t> types;
    for (const auto& frame : played.chunkTypes)
        types.insert(frame.begin(), frame.end());
    // Comparing whole sets fails on an unexpected chunk type as well as on a missing one.
    EXPECT_EQ(types, (std::set<std::uint16_t>{cinaro::FLI_COLOR, cinaro::FLI_LC, cinaro::FLI_BLACK,
                                              cinaro::FLI_BRUN, cinaro::FLI_COPY}));
    // A few seconds long.
    const double seconds = played.frameCount * played.speed / 70.344;
    // At 70.344 ticks a second, the two bounds admit 212 to 422 ticks in total.
    EXPECT_GE(seconds, 3.0);
    EXPECT_LE(seconds, 6.0);
}

TEST(Demo, CommandWritesTheSameBytesEveryTime) {
    const auto dir = flitool::testing::freshDir();
    ASSERT_EQ(
        flitool::testing::flitool("demo " + flitool::testing::quoted(dir / "demo.fli")).status, 0);
    // The command's file must match a separate in-process build, so output that varied between
    // runs would show here.
    EXPECT_EQ(flitool::testing::readBytes(dir / "demo.fli"), flitool::buildDemoFli());
    // Without an output path the command must exit with status 2.
    EXPECT_EQ(flitool::testing::flitool("demo").status, 2);
}

}  // namespace

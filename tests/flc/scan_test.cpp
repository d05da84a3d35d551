/*
 * Checks how cinaro::scanFlc finds its way through a FLC and where it gives up. Each test builds a
 * small file in memory with flcFile(), sometimes patches or inserts bytes afterwards, and scans
 * the result. Two answers are kept apart: state tells whether the header was accepted, while stop
 * holds the message of whatever ended the walk early. A damaged layout therefore still scans as
 * Read and keeps the frames found before the damage, but a refused header yields no frames at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "cinaro/fli/flc.h"
#include "tests/flc/flc_builder.h"

namespace {

using cinaro::FlcScanState;
using namespace flitool::testing;

// A plain function: GCC 12 reports false uninitialized uses in a lambda
// that gtest copies the parameter into.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// One COPY chunk filled with a single value. With 4 pixels the frame is 26 bytes long: 16 of frame
// header, 6 of chunk header and 4 of payload. The offsets in the tests below rest on that sum.
Frame copyFrame(int pixels, std::uint8_t value) {
    return {{cinaro::FLC_COPY, Bytes(static_cast<std::size_t>(pixels), value)}};
}

TEST(FlcScan, SkipsTopLevelChunksAndFindsTheFramesAndTheRing) {
    FileShape shape;
    shape.width = 2;
    shape.height = 2;
    shape.topChunksBeforeFrames = {topChunk(cinaro::kFlcPrefixChunk, 20)};
    shape.frames = {copyFrame(4, 1), copyFrame(4, 2), copyFrame(4, 1)};
    Bytes file = flcFile(shape);
    // A segment table between frame 1 and frame 2 is skipped by its size too.
    const Bytes table = topChunk(cinaro::kFlcSegmentTable, 4);
    // The prefix chunk takes 6 + 20 = 26 bytes after the 128-byte header and frame 1 another 26,
    // which puts frame 2 at 180.
    const std::size_t frame2 = 128 + 26 + 26;
    // The header was filled in before this insertion, so its oframe2 still says 180, where the
    // 10-byte table now starts; frame 2 itself moves to 190.
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(frame2), table.begin(), table.end());

    const cinaro::FlcScan scan = cinaro::scanFlc(file);
    ASSERT_EQ(scan.state, FlcScanState::Read);
    EXPECT_FALSE(scan.stop) << *scan.stop;
    ASSERT_EQ(scan.topChunks.size(), 2u);
    EXPECT_EQ(scan.topChunks[0].type, cinaro::kFlcPrefixChunk);
    EXPECT_EQ(scan.topChunks[1].offset, frame2);
    ASSERT_EQ(scan.frames.size(), 3u);
    EXPECT_EQ(scan.frames[1].offset, frame2 + table.size());
    EXPECT_TRUE(scan.ringFrame);
    EXPECT_EQ(scan.framesShown(), 2u);
    EXPECT_EQ(scan.bytesAfter, 0u);
}

TEST(FlcScan, OneFrameNeedsNoRingFrameNorOframe2) {
    FileShape shape;
    shape.width = 2;
    shape.height = 1;
    shape.frames = {copyFrame(2, 1)};
    // Left alone, the builder would take the only frame for a ring frame and write a count of 0.
    shape.frameCount = 1;
    shape.oframe2Zero = true;
    const cinaro::FlcScan scan = cinaro::scanFlc(flcFile(shape));
    EXPECT_EQ(scan.state, FlcScanState::Read);
    EXPECT_FALSE(scan.stop);
    EXPECT_FALSE(scan.ringFrame);
    EXPECT_EQ(scan.framesShown(), 1u);
}

struct HeaderCase {
    const char* name;
    std::uint16_t magic;
    std::uint16_t depth;
    int width;
    int height;
    FlcScanState state;
    // A part of the expected message, looked up with find().
    const char* message;
};

class FlcHeaderRefusal : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FlcHeaderRefusal, IsReportedBeforeAnyFrameIsRead) {
    const HeaderCase& c = GetParam();
    FileShape shape;
    shape.magic = c.magic;
    shape.depth = c.depth;
    shape.width = c.width;
    shape.height = c.height;
    shape.frames = {copyFrame(4, 1)};
    const cinaro::FlcScan scan = cinaro::scanFlc(flcFile(shape));
    EXPECT_EQ(scan.state, c.state);
    ASSERT_TRUE(scan.stop);
    EXPECT_NE(scan.stop->find(c.message), std::string::npos) << *scan.stop;
    EXPECT_TRUE(scan.frames.empty());
}

// Magic and depth are refused separately: the 0xAF44 case keeps a depth of 8, and the depth16 case
// keeps the magic 0xAF12. The sizes 8193x1 and 1x8193 put one side at a time over the limit.
INSTANTIATE_TEST_SUITE_P(
    Flc, FlcHeaderRefusal,
    ::testing::Values(
        HeaderCase{"wide", 0xAF12, 8, 8193, 1, FlcScanState::BadSize,
                   "8193x1 is over the 8192x8192 limit"},
        HeaderCase{"tall", 0xAF12, 8, 1, 8193, FlcScanState::BadSize, "over the 8192x8192 limit"},
        HeaderCase{"huge", 0xAF12, 8, 65535, 65535, FlcScanState::BadSize, "65535x65535 is over"},
        HeaderCase{"empty", 0xAF12, 8, 0, 5, FlcScanState::BadSize, "has no pixels"},
        HeaderCase{"deep", 0xAF44, 8, 2, 2, FlcScanState::Unsupported, "not supported"},
        HeaderCase{"huffman", 0xAF30, 8, 2, 2, FlcScanState::Unsupported, "not supported"},
        HeaderCase{"bwt", 0xAF31, 8, 2, 2, FlcScanState::Unsupported, "not supported"},
        HeaderCase{"depth16", 0xAF12, 16, 2, 2, FlcScanState::Unsupported, "depth of 16"},
        HeaderCase{"fli", 0xAF11, 8, 320, 200, FlcScanState::NotFlc, "is not 0xAF12"}),
    caseName<HeaderCase>);

TEST(FlcPicture, SizesOverTheCapAreRefusedWithAMessage) {
    std::string error;
    EXPECT_FALSE(cinaro::makeFlcPicture(8193, 8192, error));
    EXPECT_EQ(error, "a picture of 8193x8192 is over the 8192x8192 limit");
    // A side of exactly 8192 is still allowed.
    ASSERT_TRUE(cinaro::makeFlcPicture(8192, 1, error));
}

// Each file is damaged in one place; the walk stops there and says so.
TEST(FlcScan, DamagedLayoutsStopTheWalkWithTheirPlace) {
    struct Case {
        const char* name;
        std::size_t at;  // byte to patch
        std::uint32_t value;
        int bytes;           // 2 or 4
        std::size_t frames;  // frames found
        const char* message;
    };
    FileShape shape;
    shape.width = 2;
    shape.height = 2;
    shape.frames = {copyFrame(4, 1), copyFrame(4, 2), copyFrame(4, 1)};
    const Bytes good = flcFile(shape);
    // Three frames of 26 bytes make the good file 206 bytes long, with frame 2 at 154. A fourth
    // frame would have to start at 206, the end of the file.
    const std::size_t frame2 = 128 + 26;
    const Case cases[] = {
        {"oframe1_past_end", 80, 5000, 4, 0, "oframe1 5000 lies past the end of the file"},
        {"oframe1_in_header", 80, 10, 4, 0, "oframe1 10 lies inside the 128-byte header"},
        {"frame_past_end", frame2, 400, 4, 1, "frame 2 at offset 154: size 400 runs past the end"},
        {"frame_below_header", frame2, 8, 4, 1, "size 8 is below the 16-byte frame header"},
        {"chunk_size_zero", frame2 + 4, 0x1234, 2, 1,
         "top-level chunk type 0x1234 of size 0 is smaller than its 6-byte header"},
        {"frames_missing", 6, 5, 2, 3, "frame 4 at offset 206: the file ends before this frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        // Patches are written low byte first: 5000 at offset 80 becomes 0x88, 0x13, 0, 0.
        for (int i = 0; i < c.bytes; ++i)
            file[c.at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(c.value >> (8 * i));
        // Not a frame any more, and a size that would not move the walk on.
        if (std::string(c.name) == "chunk_size_zero")
            std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(frame2), 4, 0);
        const cinaro::FlcScan scan = cinaro::scanFlc(file);
        EXPECT_EQ(scan.state, FlcScanState::Read);
        ASSERT_TRUE(scan.stop);
        EXPECT_NE(scan.stop->find(c.message), std::string::npos) << *scan.stop;
        EXPECT_EQ(scan.frames.size(), c.frames);
    }
}

}  // namespace

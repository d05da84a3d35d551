#include "tools/flitool/containers/fli/encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/flc.h"
#include "tests/flc/flc_builder.h"
#include "tests/flc/flc_pictures.h"
#include "tests/flitool_support/flitool_test_util.h"
#include "tools/flitool/containers/fli/flc_encoder.h"

namespace {

using cinaro::FlcPicture;
using flitool::FlcPixelChunk;
using namespace flitool::testing;

// Decodes every frame of `file`, ring frame included, and checks each one
// against the picture it was made from, with no fault on the way.
void expectPlaysBack(const Bytes& file, const std::vector<FlcPicture>& pictures) {
    const cinaro::FlcScan scan = cinaro::scanFlc(file);
    ASSERT_EQ(scan.state, cinaro::FlcScanState::Read);
    ASSERT_FALSE(scan.stop) << *scan.stop;
    ASSERT_TRUE(scan.ringFrame);
    ASSERT_EQ(scan.frames.size(), pictures.size() + 1);
    FlcPicture picture = blankPicture(pictures[0].width, pictures[0].height);
    for (std::size_t n = 0; n < scan.frames.size(); ++n) {
        const cinaro::FlcFrameInfo info = cinaro::inspectFlcFrame(scan.frames[n].bytes, picture);
        EXPECT_TRUE(info.problems.empty()) << "frame " << n + 1 << ": " << info.problems[0];
        EXPECT_TRUE(samePicture(picture, pictures[n % pictures.size()])) << "frame " << n + 1;
    }
}

class FlcEncoding : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FlcEncoding, EveryFrameDecodesToItsPicture) {
    const auto [width, height] = GetParam();
    const FlcPicture smooth = smoothPicture(width, height, 1);
    const std::vector<FlcPicture> pictures = {
        smooth,
        touchedPicture(smooth),
        smoothPicture(width, height, 2),
        noisePicture(width, height, 7),
        blankPicture(width, height),
        blankPicture(width, height),
        touchedPicture(blankPicture(width, height)),
    };
    flitool::FlcEncoder encoder(width, height);
    for (const FlcPicture& p : pictures)
        ASSERT_TRUE(encoder.addFrame(p));
    const Bytes file = encoder.finish(40);
    expectPlaysBack(file, pictures);
    const std::vector<FlcPixelChunk>& kinds = encoder.pixelChunks();
    EXPECT_EQ(kinds[3], FlcPixelChunk::Copy);
    EXPECT_EQ(kinds[4], FlcPixelChunk::Black);
    EXPECT_EQ(kinds[5], FlcPixelChunk::None);
    if (width >= 16 && height >= 8) {
        EXPECT_EQ(kinds[0], FlcPixelChunk::ByteRun);
        // Scattered changes: a delta of either kind, whichever is smaller.
        EXPECT_TRUE(kinds[1] == FlcPixelChunk::Delta || kinds[1] == FlcPixelChunk::DeltaFli);
    }

    // Each coding the encoder may choose from decodes on its own, for every
    // change of the series, whichever one the encoder took.
    for (std::size_t n = 1; n < pictures.size(); ++n) {
        SCOPED_TRACE(n);
        const FlcPicture& before = pictures[n - 1];
        FlcPicture after = pictures[n];
        after.palette = before.palette;
        const struct {
            std::uint16_t type;
            Bytes payload;
        } codings[] = {
            {cinaro::FLC_DELTA_FLC, flitool::encodeFlcDelta(before, after)},
            {cinaro::FLC_DELTA_FLI, flitool::encodeLc(before.pixels, after.pixels, width, height)},
            {cinaro::FLC_BYTE_RUN,
             *flitool::encodeBrunWithin(after.pixels, width, height, SIZE_MAX, false)},
        };
        for (const auto& coding : codings) {
            SCOPED_TRACE(coding.type);
            if (coding.payload.empty())
                continue;
            Bytes frame;
            const flitool::FrameChunk chunk{coding.type, coding.payload};
            flitool::writeFrame(frame, std::span(&chunk, 1));
            FlcPicture picture = before;
            const cinaro::FlcFrameInfo info = cinaro::inspectFlcFrame(frame, picture);
            EXPECT_TRUE(info.problems.empty()) << info.problems[0];
            EXPECT_TRUE(picture.pixels == after.pixels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flc, FlcEncoding,
                         ::testing::Values(std::pair{1, 1}, std::pair{1, 9}, std::pair{2, 3},
                                           std::pair{3, 2}, std::pair{255, 4}, std::pair{257, 5},
                                           std::pair{600, 3}, std::pair{641, 8}, std::pair{1001, 3},
                                           std::pair{320, 200}),
                         [](const auto& param) {
                             return std::to_string(param.param.first) + "x" +
                                    std::to_string(param.param.second);
                         });

TEST(FlcEncoder, NoFrameIsLargerThanTheFliFrameOfTheSamePicture) {
    // DELTA_FLI and BYTE_RUN can say whatever FLI_LC and FLI_BRUN say, so a
    // 320x200 FLC costs no more than the FLI of the same pictures, frame by
    // frame; the colour chunks have the same size in both.
    auto scattered = [](FlcPicture p, int step) {
        for (std::size_t i = 0; i < p.pixels.size(); i += static_cast<std::size_t>(step))
            p.pixels[i] ^= 0x11;
        return p;
    };
    const FlcPicture smooth = smoothPicture(320, 200, 1);
    const std::vector<FlcPicture> pictures = {
        smooth,
        scattered(smooth, 997),
        scattered(smooth, 53),
        scattered(smooth, 5),
        smoothPicture(320, 200, 4),
        noisePicture(320, 200, 2),
        touchedPicture(noisePicture(320, 200, 2)),
    };
    flitool::FliEncoder fli;
    flitool::FlcEncoder flc(320, 200);
    for (const FlcPicture& p : pictures) {
        flitool::Picture six;
        six.pixels = p.pixels;
        for (std::size_t i = 0; i < six.palette.size(); ++i)
            six.palette[i] = static_cast<std::uint8_t>(p.palette[i] >> 2);
        FlcPicture eight = p;
        for (std::size_t i = 0; i < eight.palette.size(); ++i)
            eight.palette[i] = cinaro::expandDacLevel(six.palette[i]);
        ASSERT_TRUE(fli.addFrame(six));
        ASSERT_TRUE(flc.addFrame(eight));
    }
    const Bytes fliFile = fli.finish(5);
    const Bytes flcFile = flc.finish(70);
    const cinaro::FlcScan scan = cinaro::scanFlc(flcFile);
    ASSERT_EQ(scan.frames.size(), pictures.size() + 1);
    std::size_t at = 128;
    for (std::size_t n = 0; n < scan.frames.size(); ++n) {
        const std::size_t fliFrame =
            fliFile[at] | (fliFile[at + 1] << 8) | (std::size_t{fliFile[at + 2]} << 16);
        EXPECT_LE(scan.frames[n].bytes.size(), fliFrame) << "frame " << n + 1;
        at += fliFrame;
    }
    EXPECT_LE(flcFile.size(), fliFile.size());
}

TEST(FlcEncoder, HeaderFieldsAreFilledIn) {
    flitool::FlcEncoder encoder(320, 200);
    encoder.addFrame(smoothPicture(320, 200, 1));
    encoder.addFrame(smoothPicture(320, 200, 2));
    const Bytes file = encoder.finish(171);
    const cinaro::FlcHeader h = cinaro::parseFlcHeader(std::span(file).first<128>());
    const cinaro::FlcScan scan = cinaro::scanFlc(file);
    EXPECT_EQ(h.size, file.size());
    EXPECT_EQ(h.magic, 0xAF12);
    EXPECT_EQ(h.frames, 2);
    EXPECT_EQ(h.depth, 8);
    EXPECT_EQ(h.flags, 3);
    EXPECT_EQ(h.speedMs, 171u);
    EXPECT_EQ(h.aspectDx, 6);
    EXPECT_EQ(h.aspectDy, 5);
    EXPECT_EQ(h.oframe1, scan.frames[0].offset);
    EXPECT_EQ(h.oframe2, scan.frames[1].offset);
    // The same pictures give the same bytes.
    flitool::FlcEncoder again(320, 200);
    again.addFrame(smoothPicture(320, 200, 1));
    again.addFrame(smoothPicture(320, 200, 2));
    EXPECT_EQ(again.finish(171), file);

    flitool::FlcEncoder square(64, 48);
    square.addFrame(blankPicture(64, 48));
    const Bytes one = square.finish(70);
    EXPECT_EQ(one[38], 1);
    EXPECT_EQ(one[40], 1);
}

TEST(FlcEncoder, ByteRunStoresTheTruePacketCountOnlyWhenItFitsAByte) {
    for (const auto& [width, count] : {std::pair{300, 100}, std::pair{900, 0}}) {
        // Runs of 3 pixels, each a new value: one packet each.
        FlcPicture p = blankPicture(width, 1);
        for (int x = 0; x < width; ++x)
            p.pixels[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x / 3);
        const Bytes payload = flitool::encodeFlcByteRun(p);
        EXPECT_EQ(payload[0], count) << width;
    }
}

TEST(FlcEncoder, OnlyTheLastPixelOfAnOddLineChangedIsALastPixelWord) {
    const FlcPicture before = blankPicture(5, 2);
    FlcPicture after = before;
    after.pixels[9] = 0x42;
    // One coded line after a skip of one line: skip, last pixel, no packets.
    EXPECT_EQ(flitool::encodeFlcDelta(before, after), le16({1, 0xFFFF, 0x8042, 0}));
    EXPECT_TRUE(flitool::encodeFlcDelta(before, before).empty());
}

TEST(FlcEncoder, DeltaFliLineCodingStartsAndEndsAtItsChanges) {
    // The line's first and last change are found eight pixels at a time:
    // changes on either side of an eight-pixel boundary, in a line's last
    // pixels that no whole eight reach, and at both ends of a short line.
    const struct {
        int width;
        std::vector<int> changed;
        // Packet count, then skip, size and pixels of each packet; pixel x
        // changes to 0x40 + x.
        Bytes line;
    } cases[] = {
        {21, {12}, {1, 12, 1, 0x4C}},
        {21, {20}, {1, 20, 1, 0x54}},
        {21, {7, 8}, {1, 7, 2, 0x47, 0x48}},
        {21, {0, 20}, {2, 0, 1, 0x40, 19, 1, 0x54}},
        {16, {15}, {1, 15, 1, 0x4F}},
        {9, {8}, {1, 8, 1, 0x48}},
        {7, {0, 6}, {2, 0, 1, 0x40, 5, 1, 0x46}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const FlcPicture before = blankPicture(c.width, 1);
        FlcPicture after = before;
        for (int x : c.changed)
            after.pixels[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(0x40 + x);
        Bytes expected = {0, 0, 1, 0};
        expected.insert(expected.end(), c.line.begin(), c.line.end());
        EXPECT_EQ(flitool::encodeLc(before.pixels, after.pixels, c.width, 1), expected);
    }
}

}  // namespace

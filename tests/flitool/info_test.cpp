/*
 * Builds small FLI files in memory, runs flitool's info report over them and checks the text and
 * the status that come back. Frames made by the helpers go into fliFile, info() turns the
 * resulting bytes into a Report, and the tests look at its problem lines, its note lines or the
 * raw text. A problem makes the status 1, while a note alone leaves it at 0. The offsets and sizes
 * in the expected strings follow from the exact bytes the helpers write, so a change to firstFrame
 * or setPixel0 shifts them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cinaro/fli/byte_writer.h"
#include "cinaro/fli/fli.h"
#include "tests/fli/frame_builder.h"
#include "tests/flitool_support/flitool_test_util.h"
#include "tools/flitool/reports/fli_info.h"

namespace {

using cinaro::FLI_COLOR;
using cinaro::FLI_COPY;
using cinaro::FLI_LC;
using cinaro::testing::Bytes;
using cinaro::testing::ByteWriter;
using cinaro::testing::fliFile;
using cinaro::testing::FrameBuilder;
using flitool::testing::linesStartingWith;

Bytes setPixel0(unsigned v) {
    return FrameBuilder().chunk(FLI_LC, ByteWriter().u16(0).u16(1).u8(1).u8(0).u8(1).u8(v)).build();
}

// Frame 1 sets a colour and pixel 0, frame 2 changes pixel 0, the ring frame
// puts it back.
Bytes firstFrame() {
    // The colour packet sets entry 1, the one pixel 0 then uses. The frame is 16 + 13 + 14 = 43
    // bytes long, so behind the 128-byte file header the second frame starts at 171, the offset
    // many cases below expect.
    return FrameBuilder()
        .chunk(FLI_COLOR, cinaro::testing::colorPacket(1, 1, {63, 0, 0}))
        .chunk(FLI_LC, ByteWriter().u16(0).u16(1).u8(1).u8(0).u8(1).u8(1))
        .build();
}

struct Report {
    int status;
    std::string text;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

Report info(const Bytes& file) {
    Report r;
    r.status = flitool::writeInfoReport(file, "anim.fli", r.text);
    // The prefix is cut off each returned line, so expected strings hold only what follows it.
    // This reads r.text, which writeInfoReport has to fill first.
    r.problems = linesStartingWith(r.text, "problem: ");
    r.notes = linesStartingWith(r.text, "note: ");
    return r;
}

TEST(Info, CleanFileListsItsFramesAndPlaysCleanly) {
    const Report r = info(fliFile(2, 5, {firstFrame(), setPixel0(2), setPixel0(1)}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.problems, std::vector<std::string>{});
    EXPECT_EQ(r.notes, std::vector<std::string>{});
    EXPECT_NE(r.text.find("frame count  2 (the file holds 3 frames; frame 3 is the ring frame)"),
              std::string::npos);
    EXPECT_NE(r.text.find("speed        5 ticks"), std::string::npos);
    EXPECT_NE(r.text.find(
                  "frame    1 at offset     128: size    43, 2 chunks: FLI_COLOR 13, FLI_LC 14\n"),
              std::string::npos)
        << r.text;
    // 128 + 43 + 30 = 201. The ring frame is listed as number 3 although the header counts only 2
    // frames.
    EXPECT_NE(
        r.text.find("frame    3 at offset     201: size    30, 1 chunk: FLI_LC 14 (ring frame)\n"),
        std::string::npos)
        << r.text;
    // The leading newline makes sure the verdict is a line of its own, and ends_with that it is
    // the last one.
    EXPECT_TRUE(r.text.ends_with("\nanim.fli: plays cleanly\n")) << r.text;
}

TEST(Info, RingFrameThatDoesNotRestoreFrameOneIsANoteOnly) {
    // Frame 1 leaves pixel 0 at 1, but this ring frame sets it to 3.
    const Report r = info(fliFile(2, 5, {firstFrame(), setPixel0(2), setPixel0(3)}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.notes,
              std::vector<std::string>{
                  "the ring frame does not bring back the picture and palette of frame 1"});
}

TEST(Info, BytesBehindTheRingFrameAreANoteOnly) {
    // A ring frame without chunks changes nothing, so with a single frame it does restore frame 1
    // and adds no second note.
    Bytes file = fliFile(1, 5, {firstFrame(), FrameBuilder().build()});
    file.insert(file.end(), 7, 0);
    const Report r = info(file);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.notes, std::vector<std::string>{"7 bytes after the last frame are never read"});
}

// A frame of exactly `size` bytes: a full picture and an unknown chunk as filler.
Bytes frameOfSize(std::size_t size) {
    // The picture chunk takes 64000 + 6 bytes and the filler's own header 6 more, so size must be
    // at least 64028 or the unsigned subtraction wraps. For 65057 the filler holds 1029 bytes.
    return FrameBuilder()
        .chunk(FLI_COPY, Bytes(64000, 4))
        .chunk(14, Bytes(size - 16 - 64006 - 6, 0))
        .build();
}

struct VerdictCase {
    std::string name;
    Bytes file;
    std::vector<std::string> problems;
};

class InfoVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(InfoVerdict, NamesEveryProblemAndFails) {
    const Report r = info(GetParam().file);
    EXPECT_EQ(r.problems, GetParam().problems) << r.text;
    // The status must agree with the list: 1 as soon as there is one problem, 0 for none.
    EXPECT_EQ(r.status, r.problems.empty() ? 0 : 1);
}

Bytes withMagic(Bytes frame, unsigned magic) {
    // The frame magic sits at byte 4, behind the 4-byte frame size. The frame is taken by value,
    // so the caller's copy keeps its magic.
    cinaro::ByteWriter(frame).patchU16(4, static_cast<std::uint16_t>(magic));
    return frame;
}

Bytes cut(Bytes b, std::size_t n) {
    // n must not exceed the size of b, as the subtraction is unsigned. Cutting 4 from the 231-byte
    // file below leaves 227, which is 26 bytes from offset 201 on.
    b.resize(b.size() - n);
    return b;
}

// Each list is compared as a whole, so a case also proves that no follow-on problem is reported:
// after the size of 70000 there is no complaint about the ring frame. The case names become test
// names and must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoVerdict,
    ::testing::Values(
        VerdictCase{"FrameOf65057BytesIsAccepted",
                    fliFile(1, 1, {frameOfSize(65057), FrameBuilder().build()}),
                    {}},
        VerdictCase{"FrameOf65058BytesStopsThePlayer",
                    fliFile(1, 1, {frameOfSize(65058), FrameBuilder().build()}),
                    {"frame 1 at offset 128: size 65058 is over the 65057-byte limit"}},
        VerdictCase{"HugeSizeStopsTheWalkThere",
                    fliFile(2, 1, {firstFrame(), FrameBuilder().size(70000).build(), setPixel0(1)}),
                    {"frame 2 at offset 171: size 70000 is over the 65057-byte limit"}},
        VerdictCase{"BadFrameMagic",
                    fliFile(2, 1, {firstFrame(), withMagic(setPixel0(2), 0x1234), setPixel0(1)}),
                    {"frame 2 at offset 171: frame magic 0x1234 is not 0xF1FA"}},
        VerdictCase{"MissingRingFrame",
                    fliFile(2, 1, {firstFrame(), setPixel0(2)}),
                    {"frame 3 at offset 201: the file ends before this frame (the ring frame)"}},
        VerdictCase{
            "FrameCutShort",
            cut(fliFile(2, 1, {firstFrame(), setPixel0(2), setPixel0(1)}), 4),
            {"frame 3 at offset 201: size 30 runs past the end of the file (26 bytes left)"}},
        VerdictCase{"FrameHeaderCutShort",
                    cut(fliFile(2, 1, {firstFrame(), setPixel0(2), setPixel0(1)}), 25),
                    {"frame 3 at offset 201: only 5 of the 16 frame header bytes are there"}},
        VerdictCase{
            "FileHeaderCutShort", Bytes(40, 0), {"only 40 of the 128 header bytes are there"}},
        VerdictCase{"LaterVariableSizeFormatIsNotAFliFile",
                    fliFile(1, 1, {firstFrame(), setPixel0(1)}, 0xAF12),
                    {"not a FLI file: header magic 0xAF12 is not 0xAF11 (0xAF12 is the later "
                     "variable-size format)"}},
        VerdictCase{"FrameCountZero",
                    fliFile(0, 1, {firstFrame()}),
                    {"header: frame count 0 leaves no frame to play after the first"}},
        VerdictCase{"ChunkProblemsCarryTheFrame",
                    fliFile(1, 1,
                            {firstFrame(),
                             FrameBuilder().chunk(FLI_LC, ByteWriter().u16(0).u16(0)).build()}),
                    {"frame 2 at offset 171: chunk 0 (FLI_LC) at offset 16: line count is 0"}},
        // The player reads only the 16 header bytes of such a frame and goes on behind them.
        VerdictCase{"FrameSizeBelowHeaderIsAProblemAndTheWalkGoesOn",
                    fliFile(2, 1, {firstFrame(), FrameBuilder().size(8).build(), setPixel0(1)}),
                    {"frame 2 at offset 171: size 8 is below the 16-byte frame header"}},
        VerdictCase{
            "ProblemsInFileOrder",
            fliFile(2, 1,
                    {FrameBuilder()
                         .chunk(FLI_COLOR, cinaro::testing::colorPacket(255, 2, Bytes(6, 0)))
                         .build(),
                     FrameBuilder().chunk(FLI_LC, ByteWriter().u16(0).u16(0)).build()}),
            {"frame 1 at offset 128: chunk 0 (FLI_COLOR) at offset 16: a packet reaches "
             "entry 256, past entry 255",
             "frame 2 at offset 160: chunk 0 (FLI_LC) at offset 16: line count is 0",
             "frame 3 at offset 186: the file ends before this frame (the ring frame)"}}),
    [](const auto& tp) { return tp.param.name; });

TEST(Info, ChecksAreListedInTheReadersOrderWithTheFailedOneMarked) {
    const Report clean = info(fliFile(1, 1, {firstFrame(), setPixel0(1)}));
    EXPECT_EQ(linesStartingWith(clean.text, "  ok    ").size(), 8u) << clean.text;

    const Report big =
        info(fliFile(2, 1, {firstFrame(), FrameBuilder().size(70000).build(), setPixel0(1)}));
    // The two leading spaces are cut off, so the lines compared below begin with the mark itself.
    const std::vector<std::string> marks = linesStartingWith(big.text, "  ");
    const auto has = [&](const std::string& line) {
        return std::find(marks.begin(), marks.end(), line) != marks.end();
    };
    EXPECT_TRUE(has("ok    4. each frame magic is 0xF1FA")) << big.text;
    EXPECT_TRUE(has("FAIL  5. each frame size is below 65058")) << big.text;
    EXPECT_TRUE(has("--    6. each frame's bytes can be read in full")) << big.text;
    // Frame 1 was read before the walk stopped, so this check passes on it alone. The string ends
    // at "chunk," because whole lines are compared and the report breaks the sentence there.
    EXPECT_TRUE(
        has("ok    8. every frame read is well formed: chunks inside their frame, data inside its "
            "chunk,"))
        << big.text;
}

TEST(Info, WalkStopsAtTheFirstFrameThatStopsThePlayer) {
    const Report r =
        info(fliFile(3, 1, {firstFrame(), withMagic(setPixel0(2), 0), setPixel0(3), setPixel0(1)}));
    // Only the frame list pads the number like this. The problem line for the same frame has a
    // single space and would not match.
    EXPECT_EQ(r.text.find("frame    2 at"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("frame    1 at"), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

}  // namespace

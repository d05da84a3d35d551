/*
 * Checks the chunk walk of inspectFrame against frames made by FrameBuilder, comparing chunk
 * positions, header fields and the exact text of the problems found. Well-formed and broken frames
 * alike go through the local inspect() helper, which returns a FrameInfo to compare. The broken
 * ones form a table of ProblemCase values that one parameterized test runs through, so a new case
 * needs only a new entry. The last test calls inspectFrame directly, because it passes a screen
 * and looks at the pixels instead of the report.
 */
#include "cinaro/fli/inspect.h"

#include <gtest/gtest.h>

#include "tests/fli/frame_builder.h"
#include "tests/fli/test_support.h"

namespace {

using cinaro::FLI_BLACK;
using cinaro::FLI_BRUN;
using cinaro::FLI_COLOR;
using cinaro::FLI_COPY;
using cinaro::FLI_LC;
using cinaro::testing::Bytes;
using cinaro::testing::ByteWriter;
using cinaro::testing::FrameBuilder;

// The ExactBytes object is gone once this returns, so callers work only with what the FrameInfo
// itself holds, never with the frame's bytes through it.
cinaro::FrameInfo inspect(const Bytes& frame) {
    cinaro::testing::ExactBytes exact(frame);
    return cinaro::inspectFrame(exact.span());
}

// Type 14 stands among the known types to show that an unnamed chunk is listed and stepped over
// like the rest, without counting as a problem.
TEST(InspectFrame, ListsEveryChunkWithItsOffsetSizeAndType) {
    const Bytes frame = FrameBuilder()
                            .chunk(FLI_COLOR, cinaro::testing::colorPacket(0, 1, {1, 2, 3}))
                            .chunk(14, {1, 2, 3, 4})
                            .chunk(FLI_LC, ByteWriter().u16(3).u16(1).u8(0))
                            .chunk(FLI_BLACK, {})
                            .build();
    const auto info = inspect(frame);
    // Must be an ASSERT: it leaves the test on a mismatch, before the loop below can index past
    // the end of info.chunks.
    ASSERT_EQ(info.chunks.size(), 4u);
    // Offsets count from the frame's start, so the first chunk follows the 16-byte frame header.
    // Sizes include the 6-byte chunk header: the colour payload is 2 + 1 + 1 + 3 = 7 bytes, giving
    // size 13 and the next offset 16 + 13 = 29. The last chunk starts at 50 and has no payload, so
    // the frame ends at 56, the size checked below.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>> want{
        {16, 13, FLI_COLOR}, {29, 10, 14}, {39, 11, FLI_LC}, {50, 6, FLI_BLACK}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(info.chunks[i].offset, std::get<0>(want[i]));
        EXPECT_EQ(info.chunks[i].size, std::get<1>(want[i]));
        EXPECT_EQ(info.chunks[i].type, std::get<2>(want[i]));
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(info.problems.empty()) << info.problems.front();
    EXPECT_EQ(info.header.chunkCount, 4);
    EXPECT_EQ(info.header.size, 56);
}

TEST(InspectFrame, ChunkTypeNames) {
    EXPECT_EQ(cinaro::chunkTypeName(FLI_BRUN), "FLI_BRUN");
    EXPECT_EQ(cinaro::chunkTypeName(FLI_COPY), "FLI_COPY");
    // A type without a name falls back to its number.
    EXPECT_EQ(cinaro::chunkTypeName(14), "type 14");
}

struct ProblemCase {
    // Becomes part of the test's name through the lambda at the end of the suite, so it must be
    // unique there and hold only letters and digits.
    std::string name;
    Bytes frame;
    // The full list in the order reported; empty means the frame must give no problem.
    std::vector<std::string> problems;
};

class InspectProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(InspectProblems, NamesEachProblemOnce) {
    EXPECT_EQ(inspect(GetParam().frame).problems, GetParam().problems);
}

// Each line is a packet count of 3 and three runs of value 1, as one run here covers at most 127
// pixels: 127 + 127 + 66 = 320, the full width. A picture needs 200 such lines, so passing 199
// leaves the decoder without data for the last one.
Bytes brunLines(int lines) {
    ByteWriter w;
    for (int y = 0; y < lines; ++y)
        w.u8(3).u8(127).u8(1).u8(127).u8(1).u8(66).u8(1);
    return w;
}

// Expected numbers follow from the builder: the first chunk is at 16, and one after an empty chunk
// at 22. Size 0x10006 is 65542, whose low 16 bits are 6, so the walk still finds the second chunk.
// A colour packet skipping 250 with 8 entries ends at 250 + 8 - 1 = 257. In PayloadPastChunk a run
// of 3 has 1 byte in its chunk, hence 2 bytes past it. ChunkSizeZero claims 5 chunks, yet expects
// no chunk count message, since the walk has already stopped.
INSTANTIATE_TEST_SUITE_P(
    Cases, InspectProblems,
    ::testing::Values(
        ProblemCase{
            "WellFormedFullPictures",
            FrameBuilder().chunk(FLI_BRUN, brunLines(200)).chunk(FLI_COPY, Bytes(64000, 1)).build(),
            {}},
        ProblemCase{"ChunkSizeBelowHeader",
                    FrameBuilder().chunk(FLI_BLACK, {}).rawChunk(4, FLI_BLACK, {}).build(),
                    {"chunk 1 (FLI_BLACK) at offset 22: size 4 is below the 6-byte chunk header; "
                     "its data is read from offset 6 all the same, and the next chunk starts 4 "
                     "bytes on"}},
        ProblemCase{"ChunkSizeZero",
                    FrameBuilder().rawChunk(0, FLI_BLACK, {}).chunkCount(5).build(),
                    {"chunk 0 (FLI_BLACK) at offset 16: size 0 is below the 6-byte chunk header; "
                     "its data is read from offset 6 all the same, and as the walk cannot move "
                     "on, the frame ends here"}},
        ProblemCase{"ChunkSizeOver16Bits",
                    FrameBuilder().rawChunk(0x10006, FLI_BLACK, {}).chunk(FLI_BLACK, {}).build(),
                    {"chunk 0 (FLI_BLACK) at offset 16: size 65542 is over 65535; the walk steps "
                     "by its low 16 bits, 6"}},
        ProblemCase{"ChunkPastFrame",
                    FrameBuilder().rawChunk(5000, FLI_LC, ByteWriter().u16(0).u16(1).u8(0)).build(),
                    {"chunk 0 (FLI_LC) at offset 16: size 5000 runs past the end of the frame (11 "
                     "bytes left)"}},
        ProblemCase{"PayloadPastChunk",
                    FrameBuilder()
                        .chunk(FLI_LC, ByteWriter().u16(0).u16(1).u8(1).u8(0).u8(3).bytes({1}))
                        .chunk(FLI_BLACK, {})
                        .build(),
                    {"chunk 0 (FLI_LC) at offset 16: its data runs 2 bytes past the end of the "
                     "chunk, into the rest of the frame, where the player reads on"}},
        ProblemCase{"BrunShortOfLines",
                    FrameBuilder().chunk(FLI_BRUN, brunLines(199)).build(),
                    {"chunk 0 (FLI_BRUN) at offset 16: its data runs past the end of the frame"}},
        ProblemCase{"LcLineCountZero",
                    FrameBuilder().chunk(FLI_LC, ByteWriter().u16(0).u16(0)).build(),
                    {"chunk 0 (FLI_LC) at offset 16: line count is 0"}},
        ProblemCase{
            "LcBelowThePictureOnce",
            FrameBuilder()
                .chunk(FLI_LC,
                       ByteWriter().u16(200).u16(2).u8(1).u8(0).u8(1).u8(5).u8(1).u8(0).u8(1).u8(5))
                .build(),
            {"chunk 0 (FLI_LC) at offset 16: line 200 writes past the end of the picture"}},
        ProblemCase{"LcBelowThePictureWithoutWritesIsFine",
                    FrameBuilder().chunk(FLI_LC, ByteWriter().u16(250).u16(1).u8(0)).build(),
                    {}},
        ProblemCase{
            "ColorPastEntry255",
            FrameBuilder()
                .chunk(FLI_COLOR, cinaro::testing::colorPacket(250, 8, Bytes(24, 1)))
                .build(),
            {"chunk 0 (FLI_COLOR) at offset 16: a packet reaches entry 257, past entry 255"}},
        ProblemCase{"CopyShort",
                    FrameBuilder().chunk(FLI_COPY, Bytes(100, 1)).build(),
                    {"chunk 0 (FLI_COPY) at offset 16: only 100 of the 64000 pixel bytes lie "
                     "inside the frame"}},
        ProblemCase{"CopyPastItsChunkInsideTheFrame",
                    FrameBuilder().rawChunk(6, FLI_COPY, Bytes(64000, 1)).chunkCount(1).build(),
                    {"chunk 0 (FLI_COPY) at offset 16: its data runs 64000 bytes past the end of "
                     "the chunk, into the rest of the frame, where the player reads on"}},
        ProblemCase{"ChunkCountBeyondChunks",
                    FrameBuilder().chunk(FLI_BLACK, {}).chunkCount(3).build(),
                    {"chunk count is 3, but the frame ends after 1 chunk"}},
        ProblemCase{"ChunkHeaderCut",
                    FrameBuilder().chunk(FLI_BLACK, {}).tail({1, 2, 3}).chunkCount(2).build(),
                    {"chunk 1 at offset 22: only 3 bytes are left for its 6-byte header"}},
        ProblemCase{"FrameSizeBelowHeader",
                    FrameBuilder().size(8).build(),
                    {"size 8 is below the 16-byte frame header"}},
        ProblemCase{"FrameBytesShort",
                    FrameBuilder().chunk(FLI_BLACK, {}).size(100).build(),
                    {"only 22 of its 100 bytes are there"}},
        ProblemCase{"SeveralProblemsInChunkOrder",
                    FrameBuilder()
                        .chunk(FLI_LC, ByteWriter().u16(0).u16(0))
                        .chunk(FLI_COLOR, cinaro::testing::colorPacket(255, 2, Bytes(6, 1)))
                        .chunkCount(4)
                        .build(),
                    {"chunk 0 (FLI_LC) at offset 16: line count is 0",
                     "chunk 1 (FLI_COLOR) at offset 26: a packet reaches entry 256, past entry 255",
                     "chunk count is 4, but the frame ends after 2 chunks"}}),
    [](const auto& tp) { return tp.param.name; });

// The chunk has no payload, so its type alone must clear the whole picture. The comparison covers
// the pixel count as well as the values.
TEST(InspectFrame, DecodesOntoTheGivenScreen) {
    cinaro::testing::Canvas canvas;
    cinaro::testing::ExactBytes frame(FrameBuilder().chunk(FLI_BLACK, {}).build());
    cinaro::inspectFrame(frame.span(), canvas.screen);
    EXPECT_EQ(canvas.pixels(), Bytes(cinaro::kPixelCount, 0));
}

}  // namespace

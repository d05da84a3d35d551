#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cinaro/fli/byte_writer.h"
#include "cinaro/fli/flc.h"
#include "tests/flc/flc_builder.h"
#include "tests/fli/test_support.h"

namespace {

using cinaro::FaultKind;
using cinaro::FlcPicture;
using namespace flitool::testing;

// A plain function: GCC 12 reports false uninitialized uses in a lambda
// that gtest copies the parameter into.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class Faults final : public cinaro::FrameObserver {
  public:
    void chunk(int, std::uint32_t, const cinaro::ChunkHeader& h) override {
        types.push_back(h.type);
    }
    void fault(const cinaro::Fault& f) override { kinds.push_back(f.kind); }
    std::vector<std::uint16_t> types;
    std::vector<FaultKind> kinds;
};

FlcPicture filled(int width, int height, std::uint8_t value) {
    std::string error;
    FlcPicture p = *cinaro::makeFlcPicture(width, height, error);
    std::fill(p.pixels.begin(), p.pixels.end(), value);
    return p;
}

Bytes rows(std::initializer_list<Bytes> lines) {
    return cat(lines);
}

struct ChunkCase {
    const char* name;
    int width;
    int height;
    Chunk chunk;
    Bytes expected;  // all pixels after decoding onto a picture of 9s
    std::vector<FaultKind> faults;
};

class ChunkDecoding : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkDecoding, GivesThePictureAndTheFaults) {
    const ChunkCase& c = GetParam();
    cinaro::testing::onEachMovesPath([&] {
        FlcPicture picture = filled(c.width, c.height, 9);
        Faults faults;
        cinaro::decodeFlcFrame(picture, frameBytes({c.chunk}), &faults);
        EXPECT_EQ(picture.pixels, c.expected);
        EXPECT_EQ(faults.kinds, c.faults);
    });
}

constexpr auto D = cinaro::FLC_DELTA_FLC;
constexpr auto R = cinaro::FLC_BYTE_RUN;
constexpr auto C = cinaro::FLC_COPY;
constexpr auto L = cinaro::FLC_DELTA_FLI;

// GCC 12 reports false uninitialized uses in the clean-up path of this list
// (the element after the one being built when an allocation throws).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::vector<ChunkCase> chunkCases() {
    return {

        // One line coded after a skip of 2: a literal pair, then a word run of 2.
        ChunkCase{"delta_skip_literal_run",
                  8,
                  3,
                  {D, cat({le16({1, 0xFFFE, 2}), {2, 1, 0xAA, 0xBB, 0, 0xFE, 0xCC, 0xDD}})},
                  rows({Bytes(8, 9), Bytes(8, 9), {9, 9, 0xAA, 0xBB, 0xCC, 0xDD, 0xCC, 0xDD}}),
                  {}},
        ChunkCase{"delta_last_pixel_word",
                  5,
                  1,
                  {D, cat({le16({1, 0x8077, 1}), {0, 2, 1, 2, 3, 4}})},
                  {1, 2, 3, 4, 0x77},
                  {}},
        // A line whose only change is its last pixel has a packet count of 0
        // and is counted among the coded lines.
        ChunkCase{"delta_count_zero_line",
                  5,
                  2,
                  {D, cat({le16({2, 0x8011, 0, 1}), {0, 1, 5, 6}})},
                  {9, 9, 9, 9, 0x11, 5, 6, 9, 9, 9},
                  {}},
        ChunkCase{
            "delta_width_1_last_pixel", 1, 3, {D, le16({1, 0xFFFF, 0x8042, 0})}, {9, 0x42, 9}, {}},
        ChunkCase{"delta_width_1_packet_past_edge",
                  1,
                  1,
                  {D, cat({le16({1, 1}), {0, 1, 1, 2}})},
                  {1},
                  {FaultKind::WritePastRightEdge}},
        ChunkCase{"delta_skip_past_bottom",
                  4,
                  4,
                  {D, le16({1, 0xFFFC, 0})},
                  Bytes(16, 9),
                  {FaultKind::LineSkipPastBottom}},
        ChunkCase{"delta_lines_past_bottom",
                  2,
                  2,
                  {D, le16({3, 0, 0, 0})},
                  Bytes(4, 9),
                  {FaultKind::LinesPastBottom}},
        ChunkCase{"delta_last_pixel_below_bottom",
                  3,
                  1,
                  {D, le16({2, 0, 0x8001, 0})},
                  Bytes(3, 9),
                  {FaultKind::LinesPastBottom}},
        // The cut packet stores what fits; the next line is decoded all the same.
        ChunkCase{"delta_literal_past_right_edge",
                  4,
                  2,
                  {D, cat({le16({2, 1}), {2, 2, 1, 2, 3, 4}, le16({1}), {0, 1, 7, 8}})},
                  {9, 9, 1, 2, 7, 8, 9, 9},
                  {FaultKind::WritePastRightEdge}},
        ChunkCase{"delta_run_far_past_right_edge",
                  4,
                  1,
                  {D, cat({le16({1, 1}), {250, 0x80, 5, 5}})},
                  Bytes(4, 9),
                  {FaultKind::WritePastRightEdge}},
        // A pair run cut at an odd column still alternates to the edge.
        ChunkCase{"delta_pair_run_cut_at_odd_edge",
                  11,
                  1,
                  {D, cat({le16({1, 1}), {0, 0xFA, 1, 2}})},
                  {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
                  {FaultKind::WritePastRightEdge}},
        ChunkCase{"delta_undefined_opcode",
                  4,
                  1,
                  {D, le16({1, 0x4001})},
                  Bytes(4, 9),
                  {FaultKind::UndefinedOpcode}},
        ChunkCase{"delta_data_cut_short",
                  6,
                  1,
                  {D, cat({le16({1, 1}), {0, 3, 1, 2, 3}})},
                  {1, 2, 3, 9, 9, 9},
                  {FaultKind::PayloadPastChunk}},
        // The count byte 0x90 is ignored: 400 runs of 1 fill the 400-pixel line.
        ChunkCase{"byte_run_more_than_255_packets",
                  400,
                  1,
                  {R,
                   [] {
                       Bytes b{0x90};
                       for (int i = 0; i < 400; ++i)
                           b.insert(b.end(), {1, static_cast<std::uint8_t>(i)});
                       return b;
                   }()},
                  [] {
                      Bytes b;
                      for (int i = 0; i < 400; ++i)
                          b.push_back(static_cast<std::uint8_t>(i));
                      return b;
                  }(),
                  {}},
        ChunkCase{
            "byte_run_literal_and_run", 5, 1, {R, {2, 0xFE, 1, 2, 3, 4}}, {1, 2, 4, 4, 4}, {}},
        ChunkCase{"byte_run_past_right_edge",
                  3,
                  2,
                  {R, {1, 5, 7, 1, 0xFD, 1, 2, 3}},
                  {7, 7, 7, 1, 2, 3},
                  {FaultKind::WritePastRightEdge}},
        ChunkCase{"byte_run_short",
                  3,
                  2,
                  {R, {1, 3, 7, 1}},
                  {7, 7, 7, 9, 9, 9},
                  {FaultKind::PayloadPastChunk}},
        // Rows are packed; the one byte that makes the chunk even is not a row.
        ChunkCase{
            "copy_packed_odd_width", 3, 2, {C, {1, 2, 3, 4, 5, 6, 0}}, {1, 2, 3, 4, 5, 6}, {}},
        ChunkCase{"copy_rows_padded_to_4",
                  3,
                  2,
                  {C, {1, 2, 3, 0, 4, 5, 6, 0}},
                  {1, 2, 3, 4, 5, 6},
                  {FaultKind::CopyRowsPadded}},
        ChunkCase{"copy_short", 3, 2, {C, {1, 2, 3}}, {1, 2, 3, 9, 9, 9}, {FaultKind::CopyShort}},
        ChunkCase{"delta_fli_on_the_width",
                  4,
                  2,
                  {L, cat({le16({1, 1}), {1, 1, 2, 5, 6}})},
                  {9, 9, 9, 9, 9, 5, 6, 9},
                  {}},
        ChunkCase{"delta_fli_past_right_edge",
                  4,
                  2,
                  {L, cat({le16({0, 1}), {1, 3, 0xFC, 5}})},
                  {9, 9, 9, 5, 9, 9, 9, 9},
                  {FaultKind::WritePastRightEdge}},
        // The payload holds the longest packets the line's count allows, or
        // each packet's longest: the line takes a loop that skips the
        // payload's tests, and cuts at the right edge all the same.
        ChunkCase{"delta_fli_past_right_edge_in_a_long_payload",
                  4,
                  2,
                  {L, cat({le16({0, 2}),
                           {3, 0, 0xFE, 5, 1, 3, 7, 8, 6, 0, 0xFF, 4},
                           {1, 1, 3, 1, 2, 3},
                           Bytes(387, 0)})},
                  {5, 5, 9, 7, 9, 1, 2, 3},
                  {FaultKind::WritePastRightEdge}},
        ChunkCase{"delta_fli_past_right_edge_near_the_payloads_end",
                  4,
                  2,
                  {L, cat({le16({0, 2}),
                           {3, 0, 0xFE, 5, 1, 3, 7, 8, 6, 0, 0xFF, 4},
                           {1, 1, 3, 1, 2, 3},
                           Bytes(129, 0)})},
                  {5, 5, 9, 7, 9, 1, 2, 3},
                  {FaultKind::WritePastRightEdge}},
        ChunkCase{"delta_fli_below_bottom",
                  2,
                  2,
                  {L, le16({2, 1, 0})},
                  Bytes(4, 9),
                  {FaultKind::LinesPastBottom}},
        ChunkCase{"black", 2, 2, {cinaro::FLC_BLACK, {}}, Bytes(4, 0), {}}};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

INSTANTIATE_TEST_SUITE_P(Flc, ChunkDecoding, ::testing::ValuesIn(chunkCases()),
                         caseName<ChunkCase>);

TEST(FlcColor, Color256KeepsLevelsAndColor64WidensThem) {
    FlcPicture picture = filled(1, 1, 0);
    // Two packets: skip 1 count 2, then skip 3 count 1: entries 1, 2 and 6.
    const Bytes packets = cat({le16({2}), {1, 2, 200, 100, 50, 255, 0, 1, 3, 1, 7, 8, 9}});
    cinaro::decodeFlcFrame(picture, frameBytes({{cinaro::FLC_COLOR_256, packets}}));
    EXPECT_EQ(Bytes(picture.palette.begin(), picture.palette.begin() + 21),
              (Bytes{0, 0, 0, 200, 100, 50, 255, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9}));

    const Bytes six = cat({le16({1}), {0, 1, 63, 1, 32}});
    cinaro::decodeFlcFrame(picture, frameBytes({{cinaro::FLC_COLOR_64, six}}));
    EXPECT_EQ(Bytes(picture.palette.begin(), picture.palette.begin() + 3), (Bytes{255, 4, 130}));
}

TEST(FlcColor, CountZeroIsAllEntriesAndPacketsStopAtTheLastEntry) {
    FlcPicture picture = filled(1, 1, 0);
    Bytes all = cat({le16({1}), {0, 0}});
    for (int i = 0; i < 768; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    cinaro::decodeFlcFrame(picture, frameBytes({{cinaro::FLC_COLOR_256, all}}));
    EXPECT_EQ(picture.palette[767], static_cast<std::uint8_t>(767));

    Faults faults;
    const Bytes past = cat({le16({1}), {255, 2, 1, 2, 3, 4, 5, 6}});
    cinaro::decodeFlcFrame(picture, frameBytes({{cinaro::FLC_COLOR_256, past}}), &faults);
    EXPECT_EQ((Bytes{picture.palette[765], picture.palette[766], picture.palette[767]}),
              (Bytes{1, 2, 3}));
    EXPECT_EQ(faults.kinds, std::vector<FaultKind>{FaultKind::ColorPastLastEntry});
}

TEST(FlcFrame, SkipsUnknownChunksAndAppliesTheOthers) {
    FlcPicture picture = filled(2, 1, 9);
    Faults faults;
    cinaro::decodeFlcFrame(picture,
                           frameBytes({{cinaro::FLC_PSTAMP, {0, 0, 1, 2, 3}},
                                       {cinaro::FLC_COPY, {4, 5}},
                                       {31, {1, 1, 1}},
                                       color256({10, 20, 30})}),
                           &faults);
    EXPECT_EQ(picture.pixels, (Bytes{4, 5}));
    EXPECT_EQ(picture.palette[2], 30);
    EXPECT_TRUE(faults.kinds.empty());
    EXPECT_EQ(faults.types.size(), 4u);
}

TEST(FlcFrame, ChunkSizesPastTheFrameStopTheWalkInsideIt) {
    struct Case {
        const char* name;
        std::uint32_t size;
        FaultKind fault;
        Bytes expected;
    };
    // Past the frame, the COPY reads on into the next chunk's header (its
    // size byte 6) but not past the frame.
    for (const Case& c : {Case{"past_frame", 1000, FaultKind::ChunkPastFrame, {4, 5, 6, 6}},
                          Case{"below_header", 3, FaultKind::ChunkSizeBelowHeader, Bytes(4, 9)}}) {
        SCOPED_TRACE(c.name);
        Bytes frame = frameBytes({{cinaro::FLC_COPY, {4, 5, 6}}, {cinaro::FLC_BLACK, {}}});
        cinaro::ByteWriter(frame).patchU16(16, static_cast<std::uint16_t>(c.size));
        FlcPicture picture = filled(4, 1, 9);
        Faults faults;
        cinaro::decodeFlcFrame(picture, frame, &faults);
        EXPECT_EQ(picture.pixels, c.expected);
        ASSERT_FALSE(faults.kinds.empty());
        EXPECT_EQ(faults.kinds.front(), c.fault);
    }
}

TEST(FlcFrame, MissingChunksAndAFrameSizeBeyondItsBytesAreFaults) {
    Bytes frame = frameBytes({{cinaro::FLC_BLACK, {}}});
    frame[6] = 3;  // chunk count
    FlcPicture picture = filled(2, 1, 9);
    Faults faults;
    cinaro::decodeFlcFrame(picture, frame, &faults);
    EXPECT_EQ(picture.pixels, Bytes(2, 0));
    EXPECT_EQ(faults.kinds, std::vector<FaultKind>{FaultKind::ChunksMissing});

    // The size says more than was handed over: the walk keeps to the bytes.
    Bytes cut = frameBytes({{cinaro::FLC_COPY, {1, 2}}});
    cut[0] = 200;
    faults.kinds.clear();
    cinaro::decodeFlcFrame(picture, std::span(cut).first(cut.size() - 1), &faults);
    EXPECT_EQ(picture.pixels, (Bytes{1, 0}));
}

}  // namespace

namespace {

// Every DELTA_FLC literal and word run of 1 to 40 words, at every column of
// an 80-pixel line, writes exactly its pixels: on a line in the middle of the
// picture, where 16 bytes of picture lie ahead of each packet, and on the
// last line, where they run out. Packets past 32 bytes go in blocks and a
// tail.
TEST(FlcDelta, EveryPacketLengthAtEveryColumnWritesExactlyItsPixels) {
    constexpr int kWidth = 80;
    constexpr int kHeight = 3;
    for (int line : {1, 2})
        for (unsigned words = 1; words <= 40; ++words)
            for (unsigned column = 0; column + 2 * words <= kWidth; ++column)
                for (bool run : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "line " << line << ", " << words << " words at " << column
                                 << (run ? ", run" : ", literal"));
                    Bytes packet{static_cast<std::uint8_t>(column),
                                 static_cast<std::uint8_t>(run ? -static_cast<int>(words) : words)};
                    Bytes expected(kWidth * kHeight, 9);
                    for (unsigned i = 0; i < 2 * words; ++i) {
                        const auto v = static_cast<std::uint8_t>(run ? 0x50 + (i & 1) : 0x60 + i);
                        if (!run || i < 2)
                            packet.push_back(v);
                        expected[static_cast<std::size_t>(line * kWidth) + column + i] = v;
                    }
                    const auto skip = static_cast<unsigned>(0x10000 - line);
                    cinaro::testing::onEachMovesPath([&] {
                        FlcPicture picture = filled(kWidth, kHeight, 9);
                        // Bytes left unread after the packet, as a longer chunk has.
                        cinaro::decodeFlcFrame(
                            picture,
                            frameBytes({{D, cat({le16({1, skip, 1}), packet, Bytes(16, 0)})}}));
                        EXPECT_EQ(picture.pixels, expected);
                    });
                }
}

// Every DELTA_FLI literal of 0 to 127 pixels and run of 1 to 128, at the
// columns where it starts a line, ends inside it, ends on its right edge or
// one past it, or starts past it, writes exactly its pixels before the
// edge and says when it crossed it: in a long payload, where the line's
// packets skip the payload's tests (the masked moves look up a packet's
// size, and take those of more than 32 pixels apart), and at the payload's
// end, where each packet is tested.
TEST(FlcDeltaFli, EveryPacketLengthAroundTheRightEdgeWritesExactlyItsPixels) {
    constexpr unsigned kWidth = 140;
    constexpr unsigned kLine = 1;
    for (unsigned n = 0; n <= 128; ++n)
        for (bool run : {false, true}) {
            if ((run && n == 0) || (!run && n == 128))
                continue;
            const int edge = static_cast<int>(kWidth);
            const int count = static_cast<int>(n);
            for (int column : {0, 1, 31, edge - count - 1, edge - count, edge - count + 1, edge - 1,
                               edge, edge + 5}) {
                if (column < 0 || column > 255)
                    continue;
                const auto c = static_cast<unsigned>(column);
                Bytes packet{static_cast<std::uint8_t>(c),
                             static_cast<std::uint8_t>(run ? 256 - n : n)};
                Bytes expected(3 * kWidth, 9);
                for (unsigned i = 0; i < n; ++i) {
                    const auto v = static_cast<std::uint8_t>(run ? 0x50 : 0x60 + i);
                    if (!run || i == 0)
                        packet.push_back(v);
                    if (c + i < kWidth)
                        expected[kLine * kWidth + c + i] = v;
                }
                const std::vector<FaultKind> faultsWanted =
                    n > 0 && c + n > kWidth ? std::vector<FaultKind>{FaultKind::WritePastRightEdge}
                                            : std::vector<FaultKind>{};
                for (std::size_t after : {std::size_t{0}, std::size_t{200}}) {
                    SCOPED_TRACE(::testing::Message()
                                 << n << (run ? "-pixel run" : "-pixel literal") << " at " << c
                                 << ", " << after << " bytes after it");
                    const Bytes chunk = cat({le16({kLine, 1}), {1}, packet, Bytes(after, 0)});
                    cinaro::testing::onEachMovesPath([&] {
                        FlcPicture picture = filled(kWidth, 3, 9);
                        Faults faults;
                        cinaro::decodeFlcFrame(picture, frameBytes({{L, chunk}}), &faults);
                        EXPECT_EQ(picture.pixels, expected);
                        EXPECT_EQ(faults.kinds, faultsWanted);
                    });
                }
            }
        }
}

}  // namespace

namespace {

// A clear is skipped only where the picture is black already: after a
// chunk or a frame that wrote pixels, or once the caller wrote them itself,
// BLACK clears again.
TEST(FlcFrame, EachBlackClearsWhatCameBeforeIt) {
    const Bytes black = frameBytes({{cinaro::FLC_BLACK, {}}});
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
        Bytes expected;
    };
    const Case cases[] = {
        {"black_black_copy",
         {frameBytes({{cinaro::FLC_BLACK, {}}, {cinaro::FLC_BLACK, {}}, {C, {1, 2, 3}}})},
         {1, 2, 3}},
        {"black_copy_black",
         {frameBytes({{cinaro::FLC_BLACK, {}}, {C, {1, 2, 3}}}), black},
         {0, 0, 0}},
        {"black_run_black", {black, frameBytes({{R, {0, 3, 5}}}), black}, {0, 0, 0}},
        {"black_lines_black",
         {black, frameBytes({{L, {0, 0, 1, 0, 1, 0, 1, 6}}}), black},
         {0, 0, 0}},
        {"black_delta_black",
         {black, frameBytes({{D, cat({le16({1, 1}), {1, 0xFF, 7, 7}})}}), black},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlcPicture picture = filled(3, 1, 9);
        for (const Bytes& frame : c.frames)
            cinaro::decodeFlcFrame(picture, frame);
        EXPECT_EQ(picture.pixels, c.expected);
    }
    FlcPicture picture = filled(3, 1, 9);
    cinaro::decodeFlcFrame(picture, black);
    picture.pixels[1] = 4;
    picture.knownBlack = false;
    cinaro::decodeFlcFrame(picture, black);
    EXPECT_EQ(picture.pixels, Bytes(3, 0));
}

}  // namespace

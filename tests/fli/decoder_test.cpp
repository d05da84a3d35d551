/*
 * Checks the FLI decoder by running hand-built payloads and frames over a prefilled canvas and
 * comparing the result with an expectation worked out independently. The parameterised suites for
 * single chunk types call decodeColorToPalette, decodeColorToSink, decodeLc and decodeBrun
 * directly, while DecodeFrame, UnknownChunk and Malformed send whole frames through
 * Canvas::decode, which brings in the chunk walk, the palette sink and the frame bounds. Expected
 * pictures are sparse maps of changed pixels, laid over the canvas's old value, so a stray write
 * shows up as well as a missing one. Pixel numbers are linear: line times 320 plus column, up to
 * 63999.
 */
#include "cinaro/fli/decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "cinaro/fli/byte_writer.h"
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
using cinaro::testing::Canvas;
using cinaro::testing::FrameBuilder;
using cinaro::testing::RecordingSink;

using PixelMap = std::map<std::size_t, std::uint8_t>;

// The picture that the changes make of an untouched canvas.
Bytes expectedPixels(const PixelMap& changes) {
    // Filling with the old value first makes an empty map mean that nothing may change. The keys
    // index the vector unchecked, so each must be below cinaro::kPixelCount. A change whose value
    // equals Canvas::kOldPixel could not be told from no change at all.
    Bytes out(cinaro::kPixelCount, Canvas::kOldPixel);
    for (const auto& [at, v] : changes)
        out[at] = v;
    return out;
}

// Covers the pixels from up to, but not including, from + count: runOf(3210, 4, 0xC3) sets 3210 to
// 3213. A count of 0 gives an empty map.
PixelMap runOf(std::size_t from, std::size_t count, std::uint8_t v) {
    PixelMap m;
    for (std::size_t i = 0; i < count; ++i)
        m[from + i] = v;
    return m;
}

// Where two maps hold the same pixel, the later argument wins, as the later write does in the
// decoder. The order of the arguments therefore matters wherever one line's packets overwrite
// another's.
PixelMap merge(std::initializer_list<PixelMap> maps) {
    PixelMap out;
    for (const auto& m : maps)
        for (const auto& [k, v] : m)
            out[k] = v;
    return out;
}

// ---- FLI_COLOR into the memory palette ----

struct ColorCase {
    // Becomes part of the GoogleTest test name, so it must be unique in its suite and hold only
    // letters and digits. That is why the parameterised cases are named in one unbroken word.
    std::string name;
    Bytes payload;
    // Only the entries that must change, as red, green and blue levels. The test demands the old
    // level for an entry that is not listed here.
    std::map<int, std::array<std::uint8_t, 3>> entries;
};

class ColorToPalette : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorToPalette, ChangesExactlyTheListedEntries) {
    const auto& c = GetParam();
    Canvas canvas;
    cinaro::testing::ExactBytes payload(c.payload);
    cinaro::decodeColorToPalette(payload.span(), canvas.screen.palette);
    const Bytes pal = canvas.palette();
    // Walks the whole palette rather than just the listed entries, so a packet that lands on the
    // wrong entry fails twice: once where it wrote and once where it should have.
    for (int e = 0; e < 256; ++e) {
        const auto it = c.entries.find(e);
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t want = it == c.entries.end() ? Canvas::kOldLevel : it->second[k];
            // The palette is flat, three levels to an entry: entry 6's second level is byte 3 * 6
            // + 1 = 19. The entry and level in the message spare the reader that sum when it
            // fails.
            ASSERT_EQ(pal[3 * e + k], want) << "entry " << e << " level " << k;
        }
    }
}

// 768 bytes are 256 entries of three levels. The values climb from 0 to 63 and start again, so
// neighbouring levels differ and a shift by one byte is noticed.
Bytes allLevels() {
    Bytes b;
    for (int i = 0; i < 768; ++i)
        b.push_back(static_cast<std::uint8_t>(i % 64));
    return b;
}

// The same levels as allLevels(), grouped by entry; the two must be changed together. The modulo
// is taken for each level because the wrap can fall inside an entry: entry 21 is 63, 0, 1.
std::map<int, std::array<std::uint8_t, 3>> allEntries() {
    std::map<int, std::array<std::uint8_t, 3>> m;
    for (int e = 0; e < 256; ++e)
        m[e] = {static_cast<std::uint8_t>((3 * e) % 64),
                static_cast<std::uint8_t>((3 * e + 1) % 64),
                static_cast<std::uint8_t>((3 * e + 2) % 64)};
    return m;
}

// A payload is a 16-bit packet count, then for each packet a skip byte, a count byte and three
// levels per entry. In the first case skip 1 and count 2 set entries 1 and 2, which leaves the
// position at 3; skip 3 then leads to entry 6. In EntryCutOffByThePayloadEndIsNotApplied, five
// bytes make one whole entry and two spare levels, and those two must not reach the palette.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorToPalette,
    ::testing::Values(
        ColorCase{
            "SkipIsRelativeToThePreviousPacket",
            ByteWriter().u16(2).u8(1).u8(2).bytes({1, 2, 3, 4, 5, 6}).u8(3).u8(1).bytes({7, 8, 9}),
            {{1, {1, 2, 3}}, {2, {4, 5, 6}}, {6, {7, 8, 9}}}},
        ColorCase{"CountZeroMeans256Entries", cinaro::testing::colorPacket(0, 0, allLevels()),
                  allEntries()},
        ColorCase{"PacketCountZeroChangesNothing", ByteWriter().u16(0).bytes({0, 1, 9, 9, 9}), {}},
        // Entries past 255 have no place in the palette: they are dropped.
        ColorCase{"EntriesPast255AreDropped",
                  cinaro::testing::colorPacket(254, 4, Bytes(12, 5)),
                  {{254, {5, 5, 5}}, {255, {5, 5, 5}}}},
        ColorCase{"EntryCutOffByThePayloadEndIsNotApplied",
                  cinaro::testing::colorPacket(0, 2, {1, 2, 3, 4, 5}),
                  {{0, {1, 2, 3}}}},
        ColorCase{"PacketHeaderCutOffEndsTheChunk",
                  ByteWriter().u16(3).u8(0).u8(1).bytes({1, 2, 3}).u8(4),
                  {{0, {1, 2, 3}}}}),
    [](const auto& tp) { return tp.param.name; });

// ---- FLI_COLOR to the palette sink ----

struct SinkCase {
    std::string name;
    Bytes payload;
    // Expected calls in order, each as the first entry number and the levels sent with it. A
    // packet has to arrive as one write, not as one write per entry.
    std::vector<cinaro::testing::ColourWrite> writes;
};

class ColorToSink : public ::testing::TestWithParam<SinkCase> {};

TEST_P(ColorToSink, SendsEachPacketsWholeEntries) {
    const auto& c = GetParam();
    RecordingSink sink;
    cinaro::testing::ExactBytes payload(c.payload);
    cinaro::decodeColorToSink(payload.span(), sink);
    EXPECT_EQ(sink.writes, c.writes);
}

// Unlike the palette case with the same payload, entries 254 to 257 arrive here in one write of 12
// bytes. With skips the position climbs on too: entry 200 is set, the position moves to 201, and
// skip 100 gives 301. In the cut-off case three entries are announced but 7 bytes follow, so 6
// bytes are sent, and the second packet that the count promises is never reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorToSink,
    ::testing::Values(
        SinkCase{"FullPaletteInOneWrite",
                 cinaro::testing::colorPacket(0, 0, allLevels()),
                 {{0, allLevels()}}},
        SinkCase{
            "TwoPacketsSetEntries1And2And6",
            ByteWriter().u16(2).u8(1).u8(2).bytes({1, 2, 3, 4, 5, 6}).u8(3).u8(1).bytes({7, 8, 9}),
            {{1, {1, 2, 3, 4, 5, 6}}, {6, {7, 8, 9}}}},
        // Entry numbers are the payload's: reducing them is the receiver's
        // business.
        SinkCase{"EntriesRunOnPast255",
                 cinaro::testing::colorPacket(254, 4, Bytes(12, 5)),
                 {{254, Bytes(12, 5)}}},
        SinkCase{"SkipsRunOnPast255",
                 ByteWriter().u16(2).u8(200).u8(1).bytes({1, 1, 1}).u8(100).u8(1).bytes({2, 2, 2}),
                 {{200, {1, 1, 1}}, {301, {2, 2, 2}}}},
        SinkCase{"PacketCountZeroSendsNothing", ByteWriter().u16(0).bytes({0, 1, 9, 9, 9}), {}},
        SinkCase{"EntryCutOffIsNotSentAndEndsThePayload",
                 ByteWriter().u16(2).u8(7).u8(3).bytes(Bytes(7, 1)),
                 {{7, Bytes(6, 1)}}},
        SinkCase{"EmptyPayloadSendsNothing", Bytes{}, {}}),
    [](const auto& tp) { return tp.param.name; });

TEST(DecodeFrame, EmptyFrameChangesNothing) {
    Canvas canvas;
    RecordingSink sink;
    // A frame without chunks still passes through the full decode with a sink attached, so this
    // pins that the frame header by itself causes no sink write, pixel change or palette change.
    canvas.decode(FrameBuilder().build(), &sink);
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(canvas.pixels(), expectedPixels({}));
    EXPECT_EQ(canvas.palette(), Bytes(768, Canvas::kOldLevel));
}

// The second chunk sets entry 0 although the first ended at entry 4: the entry position starts
// again with each chunk and carries over only between packets of the same one.
TEST(DecodeFrame, ColorGoesToTheSinkBeforeThePalette) {
    const Bytes frame = FrameBuilder()
                            .chunk(FLI_COLOR, cinaro::testing::colorPacket(3, 1, {1, 2, 3}))
                            .chunk(FLI_COLOR, cinaro::testing::colorPacket(0, 1, {4, 5, 6}))
                            .build();
    Canvas canvas;
    RecordingSink sink;
    // Has to be set before decoding, since the sink compares nothing itself: the snapshot taken at
    // its first write is checked below, and old levels there prove that the sink was served before
    // the palette changed.
    sink.watchedPalette = canvas.screen.palette;
    canvas.decode(frame, &sink);
    EXPECT_EQ(sink.writes,
              (std::vector<cinaro::testing::ColourWrite>{{3, {1, 2, 3}}, {0, {4, 5, 6}}}));
    EXPECT_EQ(sink.paletteAtFirstWrite, Bytes(768, Canvas::kOldLevel));

    // Decoding with no sink must leave the same palette, so the sink is an extra receiver and not
    // a replacement for the palette in memory.
    Canvas unheard;
    unheard.decode(frame);
    EXPECT_EQ(unheard.palette(), canvas.palette());
    EXPECT_EQ(canvas.palette()[0], 4);
    // Entry 3 begins at byte 9, so bytes 9 and 11 are its first and last levels, 1 and 3.
    EXPECT_EQ(canvas.palette()[9], 1);
    EXPECT_EQ(canvas.palette()[11], 3);
}

// ---- FLI_LC ----

struct LineCase {
    std::string name;
    Bytes payload;
    // The pixels that must differ from the untouched canvas, by linear position. When the payload
    // writes a pixel twice, this holds the last value.
    PixelMap changes;
    std::uint16_t lineCount = 0;  // FLI_BRUN only
};

class Lc : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lc, ChangesExactlyTheListedPixels) {
    const auto& c = GetParam();
    cinaro::testing::onEachMovesPath([&] {
        // Made inside the callback, so that each call starts from an untouched picture. A canvas
        // shared between calls would let the pixels of an earlier one hide a write missing from a
        // later one.
        Canvas canvas;
        cinaro::testing::ExactBytes payload(c.payload);
        cinaro::decodeLc(payload.span(), canvas.screen.pixels);
        EXPECT_EQ(canvas.pixels(), expectedPixels(c.changes));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lc,
    ::testing::Values(LineCase{"LiteralThenRunWithSkipsFromThePreviousPacket",
                               ByteWriter()
                                   .u16(10)
                                   .u16(1)
                                   .u8(2)
                                   .u8(5)
                                   .u8(2)
                                   .bytes({0xA1, 0xB2})
                                   .u8(3)
                                   .u8(0xFC)
                                   .u8(0xC3),
                               merge({{{3205, 0xA1}, {3206, 0xB2}}, runOf(3210, 4, 0xC3)})},
                      LineCase{"SizeMinus128StoresTheByte128Times",
                               ByteWriter().u16(0).u16(1).u8(1).u8(0).u8(0x80).u8(7),
                               runOf(0, 128, 7)},
                      LineCase{"SizeZeroConsumesNoData",
                               ByteWriter().u16(0).u16(1).u8(2).u8(4).u8(0).u8(1).u8(1).u8(9),
                               {{5, 9}}},
                      LineCase{"PacketCountZeroLeavesTheLine",
                               ByteWriter().u16(5).u16(2).u8(0).u8(1).u8(0).u8(1).u8(8),
                               {{6 * 320, 8}}},
                      // Line 0 runs on into line 1, which is then decoded from its own start.
                      LineCase{"PacketsPastPixel319RunIntoTheNextLine",
                               ByteWriter()
                                   .u16(0)
                                   .u16(2)
                                   .u8(1)
                                   .u8(255)
                                   .u8(63)
                                   .bytes(Bytes(63, 1))
                                   .u8(2)
                                   .u8(0)
                                   .u8(1)
                                   .u8(9)
                                   .u8(1)
                                   .u8(0xFF)
                                   .u8(3),
                               merge({runOf(255, 63, 1), {{320, 9}, {322, 3}}})}),
    [](const auto& tp) { return tp.param.name; });

// Runs and literals are moved in blocks; every length at every alignment of
// the destination must write exactly its own pixels.
void everyLengthAtEveryAlignment();

TEST(LcPackets, EveryLengthAtEveryAlignmentWritesExactlyItsPixels) {
    cinaro::testing::onEachMovesPath([] { everyLengthAtEveryAlignment(); });
}

// Returns void because ASSERT_EQ leaves the function it stands in, which GoogleTest allows only in
// a void function. The first wrong pixel ends this call, so one fault does not print thousands of
// failures.
void everyLengthAtEveryAlignment() {
    Canvas canvas;
    // Sixteen neighbouring start pixels cover every position within a 16-byte block, whatever the
    // address of pixel 0.
    for (unsigned offset = 0; offset < 16; ++offset) {
        for (unsigned n = 0; n <= 128; ++n) {
            for (const bool run : {false, true}) {
                // One canvas serves all the combinations, so the old pixels are put back before
                // each. Resetting 512 is enough for what the check reads: the furthest write
                // expected ends at pixel 15 + 127 = 142, which leaves a wide margin for seeing an
                // overrun.
                std::fill_n(canvas.pixelStore.get(), 512, Canvas::kOldPixel);
                ByteWriter w;
                w.u16(0).u16(1).u8(1).u8(offset);
                if (run) {
                    // A run of 0 cannot be written: 256 - 0 does not fit in the size byte, and a
                    // size of 0 means an empty literal, which the other branch covers.
                    if (n == 0)
                        continue;
                    // The size byte is the negative length in two's complement: a run of 3 is 253
                    // (-3) and a run of 128 is 128 (-128), the longest there is.
                    w.u8(256 - n).u8(0x5A);
                } else {
                    // A size byte of 128 would be -128, a run.
                    if (n == 128)
                        continue;
                    w.u8(n);
                    // The literal bytes count up from 1, so each differs from its neighbours and a
                    // block copied to the wrong place or in the wrong order is caught, which equal
                    // bytes would not show.
                    for (unsigned i = 0; i < n; ++i)
                        w.u8(i + 1);
                }
                cinaro::testing::ExactBytes payload(w);
                cinaro::decodeLc(payload.span(), canvas.screen.pixels);
                for (unsigned x = 0; x < 512; ++x) {
                    const bool inside = x >= offset && x < offset + n;
                    // Outside the packet the old pixel must survive on both sides. Inside, pixel x
                    // of a literal holds its distance from the start plus 1: at offset 5, pixel 7
                    // must be 3.
                    const std::uint8_t want = !inside ? Canvas::kOldPixel
                                              : run   ? 0x5A
                                                      : static_cast<std::uint8_t>(x - offset + 1);
                    ASSERT_EQ(canvas.pixelStore[x], want)
                        << (run ? "run" : "literal") << " of " << n << " at " << offset
                        << ", pixel " << x;
                }
            }
        }
    }
}

// ---- FLI_BRUN ----

class Brun : public ::testing::TestWithParam<LineCase> {};

TEST_P(Brun, ChangesExactlyTheListedPixels) {
    const auto& c = GetParam();
    cinaro::testing::onEachMovesPath([&] {
        Canvas canvas;
        cinaro::testing::ExactBytes payload(c.payload);
        // A BRUN payload does not carry its number of lines, unlike an LC payload, so the caller
        // passes it in and the case has to supply it.
        cinaro::decodeBrun(payload.span(), canvas.screen.pixels, c.lineCount);
        EXPECT_EQ(canvas.pixels(), expectedPixels(c.changes));
    });
}

// Counts up from first and wraps past 255 through the cast. Paired with iotaMap, which gives the
// same values as expected pixels, so both must be called with the same n and first.
Bytes iota(std::size_t n, unsigned first = 0) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(first + i));
    return b;
}

PixelMap iotaMap(std::size_t at, std::size_t n, unsigned first = 0) {
    PixelMap m;
    for (std::size_t i = 0; i < n; ++i)
        m[at + i] = static_cast<std::uint8_t>(first + i);
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Brun,
    ::testing::Values(
        LineCase{"ShortLineLeavesTheRest", ByteWriter().u8(1).u8(5).u8(3), runOf(0, 5, 3), 1},
        LineCase{"SizeZeroConsumesOneByteAndStoresNothing",
                 ByteWriter().u8(2).u8(0).u8(9).u8(2).u8(4), runOf(0, 2, 4), 1},
        LineCase{"Size0x80Copies128LiteralBytes", ByteWriter().u8(1).u8(0x80).bytes(iota(128)),
                 iotaMap(0, 128), 1},
        LineCase{"NegativeSizeCopiesLiterals",
                 ByteWriter().u8(2).u8(0xFD).bytes({1, 2, 3}).u8(2).u8(7),
                 merge({iotaMap(0, 3, 1), runOf(3, 2, 7)}), 1},
        LineCase{"PacketsPastPixel319RunIntoTheNextLine",
                 ByteWriter().u8(3).u8(127).u8(1).u8(127).u8(2).u8(70).u8(3).u8(1).u8(2).u8(5),
                 merge({runOf(0, 127, 1), runOf(127, 127, 2), runOf(254, 70, 3), runOf(320, 2, 5)}),
                 2},
        LineCase{"LineCountZeroReadsNothing", ByteWriter().u8(1).u8(5).u8(3), {}, 0}),
    [](const auto& tp) { return tp.param.name; });

// A BRUN picture whose line y is all colour y.
Bytes brunStripes() {
    ByteWriter w;
    // A run is at most 127 pixels long, so a full line takes three: 127 + 127 + 66 = 320. Using
    // the line number as the colour shows at once when a line is lost or drawn twice.
    for (unsigned y = 0; y < 200; ++y)
        w.u8(3).u8(127).u8(y).u8(127).u8(y).u8(66).u8(y);
    return w;
}

TEST(DecodeFrame, BrunDecodesTheScreensHeightInLines) {
    Canvas canvas;
    canvas.decode(FrameBuilder().chunk(FLI_BRUN, brunStripes()).build());
    Bytes want(cinaro::kPixelCount);
    for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = static_cast<std::uint8_t>(i / 320);
    EXPECT_EQ(canvas.pixels(), want);

    Canvas shortScreen;
    shortScreen.screen.height = 1;
    shortScreen.decode(FrameBuilder().chunk(FLI_BRUN, brunStripes()).build());
    EXPECT_EQ(shortScreen.pixels(), expectedPixels(runOf(0, 320, 0)));
}

// ---- FLI_COPY, FLI_BLACK, chunk walk ----

Bytes picture() {
    Bytes b(cinaro::kPixelCount);
    // i * 7 alone repeats every 256 bytes, which would hide a copy displaced by that much. The
    // line number breaks the pattern: pixel 64 is 192, pixel 320 is 193.
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
    return b;
}

TEST(DecodeFrame, CopyReplacesThePictureWithExactly64000Bytes) {
    Canvas canvas;
    Bytes payload = picture();
    // Four bytes beyond the 64000 that make a picture; the copy has to stop before them.
    payload.insert(payload.end(), {1, 2, 3, 4});
    canvas.decode(FrameBuilder().chunk(FLI_COPY, payload).build());
    EXPECT_EQ(canvas.pixels(), picture());
}

TEST(DecodeFrame, CopyTakesItsBytesWhateverTheChunkSize) {
    Canvas canvas;
    // The size field says 6, which is the chunk header alone, yet the whole picture follows and
    // must be copied. The chunk count of 1 ends the walk there; a second step would go 6 bytes on
    // and read picture bytes as a chunk header.
    canvas.decode(FrameBuilder().rawChunk(6, FLI_COPY, picture()).chunkCount(1).build());
    EXPECT_EQ(canvas.pixels(), picture());
}

TEST(DecodeFrame, BlackClearsEveryPixelAndLeavesThePalette) {
    Canvas canvas;
    // The payload bytes are there to be ignored: the picture must become 0, not 9.
    canvas.decode(FrameBuilder().chunk(FLI_BLACK, {9, 9, 9, 9}).build());
    EXPECT_EQ(canvas.pixels(), Bytes(cinaro::kPixelCount, 0));
    EXPECT_EQ(canvas.palette(), Bytes(768, Canvas::kOldLevel));
}

Bytes lcOnePixel(std::size_t at, std::uint8_t v) {
    return ByteWriter()
        .u16(static_cast<unsigned>(at / 320))
        .u16(1)
        .u8(1)
        .u8(static_cast<unsigned>(at % 320))
        .u8(1)
        .u8(v);
}

// Repeated clears of a frame are each applied to what the chunks before
// them left: one after a chunk that wrote pixels clears those as well.
TEST(DecodeFrame, EachBlackClearsWhatTheChunksBeforeItWrote) {
    struct Case {
        // Used only for SCOPED_TRACE, so it is not bound by the GoogleTest naming rule and may
        // hold underscores.
        const char* name;
        Bytes frame;
        PixelMap changes;
    };
    // The cases differ in what stands between two clears. In black_lc_black, a decoder that merely
    // remembered having cleared once would leave pixel 5 at 7. In black_black_lc, the pixel
    // written after both clears must stay.
    const Case cases[] = {
        {"black_black_lc",
         FrameBuilder()
             .chunk(FLI_BLACK, {})
             .chunk(FLI_BLACK, {})
             .chunk(FLI_LC, lcOnePixel(5, 7))
             .build(),
         merge({runOf(0, 64000, 0), {{5, 7}}})},
        {"black_lc_black",
         FrameBuilder()
             .chunk(FLI_BLACK, {})
             .chunk(FLI_LC, lcOnePixel(5, 7))
             .chunk(FLI_BLACK, {})
             .build(),
         runOf(0, 64000, 0)},
        {"black_brun_color_black",
         FrameBuilder()
             .chunk(FLI_BLACK, {})
             .chunk(FLI_BRUN, ByteWriter().u8(1).u8(3).u8(8))
             .chunk(FLI_COLOR, cinaro::testing::colorPacket(0, 1, {1, 2, 3}))
             .chunk(FLI_BLACK, {})
             .build(),
         runOf(0, 64000, 0)},
        {"black_copy_black",
         FrameBuilder()
             .chunk(FLI_BLACK, {})
             .chunk(FLI_COPY, Bytes(64000, 4))
             .chunk(FLI_BLACK, {})
             .build(),
         runOf(0, 64000, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        canvas.decode(c.frame);
        EXPECT_EQ(canvas.pixels(), expectedPixels(c.changes));
    }
    // Each frame starts from the picture as the last one left it.
    Canvas canvas;
    // These three frames share a canvas on purpose: pixel 9 is set in a frame of its own, so the
    // last clear can only succeed if nothing remembered from the first frame makes it look
    // unnecessary.
    canvas.decode(FrameBuilder().chunk(FLI_BLACK, {}).build());
    canvas.decode(FrameBuilder().chunk(FLI_LC, lcOnePixel(9, 2)).build());
    canvas.decode(FrameBuilder().chunk(FLI_BLACK, {}).build());
    EXPECT_EQ(canvas.pixels(), Bytes(cinaro::kPixelCount, 0));
}

// The parameter is a chunk type that the decoder has no action for.
class UnknownChunk : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(UnknownChunk, IsSkippedAndTheChunksAroundItApply) {
    Canvas canvas;
    // The pixel and the palette level are set by chunks on either side, so both appear only if the
    // unknown chunk is stepped over by exactly its size and neither ends the walk nor writes its
    // own payload.
    canvas.decode(FrameBuilder()
                      .chunk(FLI_COLOR, cinaro::testing::colorPacket(0, 1, {1, 2, 3}))
                      .chunk(GetParam(), {0, 0, 0x0F, 0, 0, 0, 0, 0})
                      .chunk(FLI_LC, lcOnePixel(700, 5))
                      .build());
    EXPECT_EQ(canvas.pixels(), expectedPixels({{700, 5}}));
    EXPECT_EQ(canvas.palette()[0], 1);
}

INSTANTIATE_TEST_SUITE_P(Types, UnknownChunk, ::testing::Values(14, 0, 4, 7, 17, 0xFFFF));

TEST(DecodeFrame, ChunkCountLimitsTheWalk) {
    const Bytes twoChunks =
        FrameBuilder().chunk(FLI_LC, lcOnePixel(1, 5)).chunk(FLI_LC, lcOnePixel(2, 6)).build();
    // The count is a signed 16-bit number. The cast when patching keeps its bits, so -1 is stored
    // as 0xFFFF and -32768 as 0x8000; read as unsigned, either would let both chunks through.
    for (const auto& [count, changes] : std::vector<std::pair<std::int16_t, PixelMap>>{
             {1, {{1, 5}}}, {0, {}}, {-1, {}}, {-32768, {}}}) {
        Canvas canvas;
        Bytes frame = twoChunks;
        // This is cinaro::ByteWriter, which patches an existing buffer, not the ByteWriter of
        // cinaro::testing that the rest of the file uses to build payloads. Offset 6 is the chunk
        // count in the frame header.
        cinaro::ByteWriter(frame).patchU16(6, static_cast<std::uint16_t>(count));
        canvas.decode(frame);
        EXPECT_EQ(canvas.pixels(), expectedPixels(changes)) << "chunk count " << count;
    }
}

// ---- Malformed frames: what lies inside is applied, nothing outside is touched ----

struct MalformedCase {
    std::string name;
    Bytes frame;
    PixelMap changes;
    // Palette entry 0 as changed by the frame, if it is.
    std::optional<std::uint8_t> red0 = std::nullopt;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, AppliesWhatLiesInsideItsBounds) {
    // The sink is attached here as well, so damaged colour chunks pass through both receivers. Its
    // writes are not compared; the outcome is judged by the pixels and by palette entry 0.
    const auto& c = GetParam();
    cinaro::testing::onEachMovesPath([&] {
        Canvas canvas;
        RecordingSink sink;
        canvas.decode(c.frame, &sink);
        EXPECT_EQ(canvas.pixels(), expectedPixels(c.changes));
        // A case without red0 expects the old level, so a colour chunk that should not have been
        // reached fails here even when the picture is right.
        EXPECT_EQ(canvas.palette()[0], c.red0.value_or(Canvas::kOldLevel));
    });
}

// Placed after a damaged chunk, it shows that the walk went on; placed before one, that earlier
// work is kept. The payload is 7 bytes and its chunk 13. It is declared above the suite that uses
// it, since objects at namespace scope are initialised in order of declaration within a file.
const Bytes kRed0 = cinaro::testing::colorPacket(0, 1, {1, 2, 3});

// Cuts a finished frame short without touching its size field, so the header promises more than
// the buffer holds.
Bytes truncatedTo(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(
        // A size below 6 is applied and stepped by like any other: here the
        // 4-byte step lands inside the chunk on a FLI_BLACK chunk header
        // (size 6) made of its type and payload bytes, then on the FLI_LC.
        MalformedCase{"ChunkSizeBelowSixIsAppliedAndSteppedBy",
                      FrameBuilder()
                          .rawChunk(4, 6, {0, 0, FLI_BLACK, 0})
                          .chunk(FLI_LC, lcOnePixel(2, 7))
                          .chunkCount(3)
                          .build(),
                      merge({runOf(0, 64000, 0), {{2, 7}}})},
        // The walk would stay on this chunk: it is applied once, and the
        // frame ends.
        MalformedCase{"ChunkSizeZeroIsAppliedOnceAndEndsTheFrame",
                      FrameBuilder()
                          .rawChunk(0, FLI_LC, lcOnePixel(3, 4))
                          .chunk(FLI_BLACK, {})
                          .chunkCount(30000)
                          .build(),
                      {{3, 4}}},
        MalformedCase{"ChunkSizeOver16BitsStepsByItsLow16Bits",
                      FrameBuilder()
                          .rawChunk(0x10000 + 14, FLI_LC, lcOnePixel(0, 1))
                          .chunk(FLI_LC, lcOnePixel(5, 2))
                          .build(),
                      {{0, 1}, {5, 2}}},
        MalformedCase{"ChunkSizeOf65536StepsByZero",
                      FrameBuilder()
                          .rawChunk(0x10000, FLI_LC, lcOnePixel(0, 1))
                          .chunk(FLI_LC, lcOnePixel(5, 2))
                          .build(),
                      {{0, 1}}},
        MalformedCase{
            "ChunkPastTheFrameAppliesWhatIsInsideAndEndsTheFrame",
            FrameBuilder()
                .rawChunk(
                    5000, FLI_LC,
                    ByteWriter().u16(0).u16(3).u8(1).u8(0).u8(1).u8(4).u8(1).u8(0).u8(10).bytes(
                        {7, 7}))
                .build(),
            merge({{{0, 4}}, runOf(320, 2, 7)})},
        // The literal's last two bytes are the next chunk's size, 13.
        MalformedCase{"PayloadPastItsChunkReadsOnInsideTheFrame",
                      FrameBuilder()
                          .chunk(FLI_LC, ByteWriter().u16(0).u16(1).u8(1).u8(0).u8(3).bytes({8}))
                          .chunk(FLI_COLOR, kRed0)
                          .build(),
                      {{0, 8}, {1, 13}, {2, 0}},
                      1},
        MalformedCase{
            "PayloadPastTheFrameStopsThatChunk",
            FrameBuilder()
                .chunk(FLI_COLOR, kRed0)
                .chunk(FLI_LC, ByteWriter().u16(0).u16(2).u8(1).u8(0).u8(50).bytes({8, 8, 8}))
                .build(),
            runOf(0, 3, 8), 1},
        // Line 150's skips carry it past pixel 63999, where a packet of no
        // pixels writes nothing; line 151 is decoded all the same.
        MalformedCase{"ZeroLengthPacketPastThePictureLeavesLaterLines",
                      [] {
                          ByteWriter w;
                          w.u16(150).u16(2).u8(63);
                          for (int p = 0; p < 63; ++p)
                              w.u8(255).u8(0);
                          w.u8(1).u8(0).u8(0xFF).u8(9);
                          return FrameBuilder().chunk(FLI_LC, w).build();
                      }(),
                      {{151 * 320, 9}}},
        // Line 150's packets reach past pixel 63999: the run that lies there
        // is dropped, and line 151 is decoded all the same.
        MalformedCase{"LcRunPastThePictureIsDroppedAndLaterLinesApply",
                      [] {
                          ByteWriter w;
                          w.u16(150).u16(2).u8(64);
                          for (int p = 0; p < 63; ++p)
                              w.u8(255).u8(0);
                          w.u8(0).u8(0xFD).u8(8);
                          w.u8(1).u8(0).u8(0xFD).u8(9);
                          return FrameBuilder().chunk(FLI_LC, w).build();
                      }(),
                      runOf(151 * 320, 3, 9)},
        // Line 100's runs cover the lower half and run on past the picture;
        // each later line still sets its first pixel.
        MalformedCase{"BrunRunsPastThePictureAreDroppedAndLaterLinesApply",
                      [] {
                          ByteWriter w;
                          w.fill(100, 0).u8(255);
                          for (int p = 0; p < 255; ++p)
                              w.u8(127).u8(1);
                          for (int line = 101; line < 200; ++line)
                              w.u8(1).u8(1).u8(2);
                          return FrameBuilder().chunk(FLI_BRUN, w).build();
                      }(),
                      [] {
                          PixelMap m = runOf(32000, 32000, 1);
                          for (std::size_t line = 101; line < 200; ++line)
                              m[320 * line] = 2;
                          return m;
                      }()},
        MalformedCase{"LcLineCountZeroChangesNothing",
                      FrameBuilder()
                          .chunk(FLI_LC, ByteWriter().u16(0).u16(0).u8(1).u8(0).u8(1).u8(9))
                          .chunk(FLI_COLOR, kRed0)
                          .build(),
                      {},
                      1},
        MalformedCase{
            "LcWritesPastTheLastPixelAreClipped",
            FrameBuilder()
                .chunk(
                    FLI_LC,
                    ByteWriter().u16(199).u16(2).u8(1).u8(250).u8(0x9C).u8(5).u8(1).u8(0).u8(1).u8(
                        6))
                .chunk(FLI_COLOR, kRed0)
                .build(),
            runOf(63930, 70, 5), 1},
        MalformedCase{
            "LcLinesBelowThePictureChangeNothing",
            FrameBuilder()
                .chunk(FLI_LC, ByteWriter().u16(250).u16(1).u8(1).u8(0).u8(0x80).u8(6))
                .build(),
            {}},
        MalformedCase{
            "LcHugeCountsStopAtTheEndOfTheData",
            FrameBuilder()
                .chunk(FLI_LC, ByteWriter().u16(0xFFFF).u16(0xFFFF).u8(255).u8(255))
                .build(),
            {}},
        MalformedCase{"BrunWritesPastTheLastPixelAreClipped",
                      FrameBuilder()
                          .chunk(FLI_BRUN, ByteWriter()
                                               .fill(199, 0)
                                               .u8(4)
                                               .u8(127)
                                               .u8(1)
                                               .u8(127)
                                               .u8(1)
                                               .u8(127)
                                               .u8(1)
                                               .u8(127)
                                               .u8(1))
                          .build(),
                      runOf(63680, 320, 1)},
        MalformedCase{
            "CopyShortOfTheFrameCopiesWhatIsThere",
            FrameBuilder().rawChunk(64006, FLI_COPY, Bytes(1001, 3)).chunkCount(1).build(),
            runOf(0, 1001, 3)},
        // Both payloads run on to the frame's end: the second copy replaces
        // the first's pixels but for the first's last 6, which only it
        // reaches.
        MalformedCase{
            "CopyOverCopyKeepsWhatOnlyTheFirstReaches",
            [] {
                Bytes data(1000);
                // With 251 values before it repeats, the pattern differs from itself when moved by
                // 6, so the two overlapping copies can be told apart.
                for (std::size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<std::uint8_t>(i % 251);
                // The first chunk has no payload of its own: its copy starts with the second
                // chunk's 6-byte header and runs through the data, 1006 bytes in all. The second
                // copy brings only the 1000 data bytes.
                return FrameBuilder().rawChunk(6, FLI_COPY, {}).rawChunk(6, FLI_COPY, data).build();
            }(),
            [] {
                PixelMap m;
                for (std::size_t i = 0; i < 1000; ++i)
                    m[i] = static_cast<std::uint8_t>(i % 251);
                // In the first copy the data sits 6 pixels further on, after the header bytes, so
                // pixel 1000 holds data byte 994, which is 241, where an unshifted pattern would
                // give 247.
                for (std::size_t i = 1000; i < 1006; ++i)
                    m[i] = static_cast<std::uint8_t>((i - 6) % 251);
                return m;
            }()},
        MalformedCase{
            "ColorPast255KeepsTheEntriesBelow",
            FrameBuilder()
                .chunk(FLI_COLOR,
                       ByteWriter().u16(2).u8(0).u8(1).bytes({1, 2, 3}).u8(255).u8(2).bytes(
                           Bytes(6, 9)))
                .build(),
            {},
            1},
        MalformedCase{"FrameSizeBelow16DecodesNothing",
                      FrameBuilder().chunk(FLI_BLACK, {}).size(8).build(),
                      {}},
        MalformedCase{"NegativeFrameSizeDecodesNothing",
                      FrameBuilder().chunk(FLI_BLACK, {}).size(-2).build(),
                      {}},
        MalformedCase{
            "FrameSizeBeyondItsBytesStopsAtTheBytes",
            FrameBuilder()
                .chunk(FLI_LC, lcOnePixel(9, 2))
                .chunk(FLI_BLACK, {})
                .size(60000)
                .chunkCount(5)
                .build(),
            runOf(0, 64000, 0)},
        MalformedCase{"ChunkCountBeyondTheChunksStopsAtTheFrameEnd",
                      FrameBuilder().chunk(FLI_LC, lcOnePixel(9, 2)).chunkCount(300).build(),
                      {{9, 2}}},
        MalformedCase{
            "ChunkHeaderCutByTheFrameEndIsNotRead",
            FrameBuilder().chunk(FLI_LC, lcOnePixel(9, 2)).tail({0x20, 0, 0}).chunkCount(2).build(),
            {{9, 2}}},
        MalformedCase{"FrameShorterThanItsHeaderDecodesNothing",
                      truncatedTo(FrameBuilder().chunk(FLI_BLACK, {}).build(), 10),
                      {}}),
    [](const auto& tp) { return tp.param.name; });

}  // namespace

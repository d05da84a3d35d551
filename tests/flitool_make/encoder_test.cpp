// The FLI encoder: what it writes plays back as exactly the pictures it was
// given, each frame in the smallest chunk, within the player's limits.
#include <gtest/gtest.h>

#include <set>

#include "tests/flitool_support/make_test_support.h"

namespace {

using flitool::PixelChunk;
using flitool::testing::Bytes;
using flitool::testing::Picture;
using flitool::testing::samePicture;

struct Series {
    const char* name;
    std::vector<Picture> pictures;
    std::vector<PixelChunk> expected;  // for the frames after the first, the ring frame last
    std::vector<std::uint16_t> secondFrameChunks;
};

std::vector<Series> seriesTable() {
    const Picture a = flitool::testing::smoothPicture(0);
    Picture small = a;
    small.pixels[320 * 57 + 100] ^= 0x55;
    for (int x = 3; x < 300; x += 37)
        small.pixels[320 * 120 + x] = 9;
    Picture recoloured = a;
    recoloured.palette[3 * 7] = 1;
    recoloured.palette[3 * 200 + 2] = 2;
    recoloured.palette[3 * 201 + 2] = 3;
    Picture black = a;
    std::fill(black.pixels.begin(), black.pixels.end(), 0);
    const Picture noise = flitool::testing::noisePicture(3);
    Picture moved = flitool::testing::smoothPicture(17);
    moved.palette = a.palette;
    return {
        {"no change", {a, a}, {PixelChunk::None, PixelChunk::None}, {}},
        {"small change", {a, small}, {PixelChunk::Lc, PixelChunk::Lc}, {cinaro::FLI_LC}},
        {"palette only",
         {a, recoloured},
         {PixelChunk::None, PixelChunk::None},
         {cinaro::FLI_COLOR}},
        {"full change, smooth",
         {a, moved},
         {PixelChunk::Brun, PixelChunk::Brun},
         {cinaro::FLI_BRUN}},
        {"full change, noise",
         {a, noise},
         {PixelChunk::Copy, PixelChunk::Brun},
         {cinaro::FLI_COPY}},
        {"black", {a, black}, {PixelChunk::Black, PixelChunk::Brun}, {cinaro::FLI_BLACK}},
    };
}

TEST(Encoder, EachKindOfChangeTakesItsChunkAndPlaysBackExactly) {
    for (const Series& s : seriesTable()) {
        SCOPED_TRACE(s.name);
        std::vector<PixelChunk> chosen;
        const Bytes file = flitool::testing::encode(s.pictures, 5, &chosen);
        const flitool::testing::Played played = flitool::testing::play(file);
        ASSERT_EQ(played.frameCount, static_cast<int>(s.pictures.size()));
        ASSERT_EQ(played.pictures.size(), s.pictures.size() + 1);
        for (std::size_t n = 0; n < s.pictures.size(); ++n)
            EXPECT_TRUE(samePicture(played.pictures[n], s.pictures[n])) << "frame " << n + 1;
        EXPECT_TRUE(samePicture(played.pictures.back(), s.pictures.front())) << "the ring frame";
        EXPECT_EQ(std::vector<PixelChunk>(chosen.begin() + 1, chosen.end()), s.expected);
        EXPECT_EQ(played.chunkTypes[1], s.secondFrameChunks);
    }
}

TEST(Encoder, FliBrunIsTakenExactlyWhenItIsTheSmallest) {
    // Pictures of runs of every length around the packet limits, against
    // pictures that share more or fewer of their pixels, so that FLI_LC and
    // FLI_BRUN come close in size both ways: the coding that stops early
    // must choose as the whole codings would.
    flitool::testing::Random r(11);
    auto runs = [&](int longest) {
        Picture p = flitool::testing::smoothPicture(0);
        for (std::size_t at = 0; at < p.pixels.size();) {
            const auto length = static_cast<std::size_t>(1 + r.below(longest));
            const auto value = static_cast<std::uint8_t>(r.below(256));
            for (std::size_t i = at; i < std::min(at + length, p.pixels.size()); ++i)
                p.pixels[i] = value;
            at += length;
        }
        return p;
    };
    std::set<PixelChunk> seen;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const Picture after = runs(round % 2 ? 300 : 6);
        Picture before = runs(round % 3 ? 260 : 4);
        // Keep a share of the lines, so that the line coding can skip them.
        for (int y = 0; y < 200; ++y)
            if (r.below(40) < round)
                std::copy_n(after.pixels.begin() + 320 * y, 320, before.pixels.begin() + 320 * y);
        const std::size_t lc = flitool::encodeLc(before.pixels, after.pixels).size();
        const std::size_t brun = flitool::encodeBrun(after.pixels).size();
        PixelChunk expected = PixelChunk::Copy;
        if (lc > 0 && lc <= cinaro::kPixelCount)
            expected = brun < lc ? PixelChunk::Brun : PixelChunk::Lc;
        else if (brun <= cinaro::kPixelCount)
            expected = PixelChunk::Brun;
        std::vector<PixelChunk> chosen;
        flitool::testing::encode({before, after}, 5, &chosen);
        ASSERT_GE(chosen.size(), 2u);
        EXPECT_EQ(chosen[1], expected) << "LC " << lc << ", BRUN " << brun;
        seen.insert(chosen[1]);
    }
    EXPECT_TRUE(seen.count(PixelChunk::Brun) && seen.count(PixelChunk::Lc));
}

TEST(Encoder, FirstFrameSetsAllEntriesAndEveryPixelWhateverTheScreenHeld) {
    const Picture a = flitool::testing::smoothPicture(4);
    Picture dirty = flitool::testing::noisePicture(9);
    std::fill(dirty.palette.begin(), dirty.palette.end(), 33);
    const Bytes file = flitool::testing::encode({a});
    const flitool::testing::Played played = flitool::testing::play(file, &dirty);
    ASSERT_EQ(played.pictures.size(), 2u);
    EXPECT_TRUE(samePicture(played.pictures[0], a));
    // All 256 entries in one packet: 6 + 2 + 2 + 768 bytes.
    EXPECT_EQ(flitool::testing::dword(file, 128 + 16), 778u);
    EXPECT_EQ(played.chunkTypes[0],
              (std::vector<std::uint16_t>{cinaro::FLI_COLOR, cinaro::FLI_BRUN}));
    // A single frame's ring frame has nothing to change.
    EXPECT_EQ(played.frameSizes[1], 16u);
}

TEST(Encoder, ColourChunkCarriesOnlyTheChangedEntries) {
    std::array<std::uint8_t, 768> before{};
    std::array<std::uint8_t, 768> after{};
    after[3 * 1] = 5;
    after[3 * 2 + 1] = 6;
    after[3 * 6 + 2] = 7;
    after[3 * 255] = 8;
    const Bytes payload = flitool::encodeColorDelta(before, after);
    // Three packets: skip 1 count 2, skip 3 count 1, skip 248 count 1.
    const Bytes expected = {3, 0, 1, 2, 5, 0, 0, 0, 6, 0, 3, 1, 0, 0, 7, 248, 1, 8, 0, 0};
    EXPECT_EQ(payload, expected);
    EXPECT_TRUE(flitool::encodeColorDelta(before, before).empty());
}

// Lines whose best coding needs every packet form: skips longer than one
// byte, literals longer than 127, runs longer than 128, runs over unchanged
// pixels, changes at both ends of a line and on the last line.
TEST(Encoder, LineCodingsRoundTripAtTheirLimits) {
    const Picture base = flitool::testing::smoothPicture(0);
    std::vector<Picture> series{base};
    Picture p = base;
    p.pixels[320 * 3 + 0] = 1;
    p.pixels[320 * 3 + 319] = 2;  // a skip of 318
    for (int x = 0; x < 320; ++x)
        p.pixels[320 * 10 + x] = 77;  // one long run
    flitool::testing::Random r(5);
    for (int x = 0; x < 300; ++x)
        p.pixels[320 * 11 + x] = static_cast<std::uint8_t>(r.next());  // long literal
    for (int x = 0; x < 320; x += 2)
        p.pixels[320 * 12 + x] = static_cast<std::uint8_t>(x);  // every other pixel
    for (int x = 0; x < 320; ++x)
        p.pixels[320 * 199 + x] = static_cast<std::uint8_t>(x / 3);
    series.push_back(p);
    // Random edits of random shapes, one after the other.
    for (int step = 0; step < 10; ++step) {
        const int kind = r.below(4);
        const int y0 = r.below(200), x0 = r.below(320);
        const int h = 1 + r.below(40), w = 1 + r.below(320);
        for (int y = y0; y < std::min(200, y0 + h); ++y)
            for (int x = x0; x < std::min(320, x0 + w); ++x) {
                std::uint8_t& v = p.pixels[320 * y + x];
                if (kind == 0)
                    v = static_cast<std::uint8_t>(step);
                if (kind == 1)
                    v = static_cast<std::uint8_t>(r.next());
                if (kind == 2 && r.below(5) == 0)
                    v = static_cast<std::uint8_t>(v + 1);
                if (kind == 3)
                    v = static_cast<std::uint8_t>((x / 4) & 3);
            }
        if (r.below(3) == 0)
            p.palette[r.below(768)] = static_cast<std::uint8_t>(r.below(64));
        series.push_back(p);
    }
    const flitool::testing::Played played =
        flitool::testing::play(flitool::testing::encode(series));
    ASSERT_EQ(played.pictures.size(), series.size() + 1);
    for (std::size_t n = 0; n < series.size(); ++n)
        EXPECT_TRUE(samePicture(played.pictures[n], series[n])) << "frame " << n + 1;
    EXPECT_TRUE(samePicture(played.pictures.back(), series.front()));
}

TEST(Encoder, LcCodingIsNoLargerThanTheObviousOne) {
    // One changed pixel at the end of a line: skip, literal of 1.
    std::vector<std::uint8_t> before(64000), after(64000);
    after[320 * 5 + 300] = 4;
    // lines skipped 5, count 1, one packet: skip 300 needs an empty packet
    // (255, 0) and then (45, 1, 4).
    const Bytes expected = {5, 0, 1, 0, 2, 255, 0, 45, 1, 4};
    EXPECT_EQ(flitool::encodeLc(before, after), expected);
    // A run of 200 equal bytes: two run packets, not 200 literals.
    std::fill(after.begin() + 320 * 5, after.begin() + 320 * 5 + 200, 9);
    const Bytes run = {5, 0, 1, 0, 3, 0, 0x80, 9, 0, static_cast<std::uint8_t>(-72), 9, 100, 1, 4};
    EXPECT_EQ(flitool::encodeLc(before, after), run);
    // A line of 1,000 pixels changed at both ends, 998 unchanged between:
    // two runs of 128 unchanged pixels carry the skips as far as three
    // empty packets would, in as many bytes and one packet fewer.
    std::vector<std::uint8_t> wideBefore(1000), wideAfter(1000);
    wideAfter[0] = 1;
    wideAfter[999] = 2;
    const Bytes wide = {0, 0, 1, 0, 4, 0, 1, 1, 255, 0x80, 0, 255, 0x80, 0, 232, 1, 2};
    EXPECT_EQ(flitool::encodeLc(wideBefore, wideAfter, 1000, 1), wide);
    // With ten pixels between changed too: a run of them, then an empty
    // packet and a run of 128 unchanged pixels carry the skip to the last.
    std::fill(wideBefore.begin(), wideBefore.end(), 7);
    std::fill(wideAfter.begin(), wideAfter.end(), 7);
    wideAfter[0] = 1;
    wideAfter[999] = 2;
    std::fill(wideAfter.begin() + 100, wideAfter.begin() + 110, 3);
    const Bytes colours = {0, 0, 1, 0, 5, 0, 1, 1, 99, 246, 3, 255, 0, 255, 0x80, 7, 251, 1, 2};
    EXPECT_EQ(flitool::encodeLc(wideBefore, wideAfter, 1000, 1), colours);
}

TEST(Encoder, NoFrameExceedsTheLimitEvenWhenLcIsForced) {
    const Picture a = flitool::testing::noisePicture(1);
    const Picture b = flitool::testing::noisePicture(2);
    flitool::FliEncoder encoder;
    encoder.addFrame(a);
    encoder.addFrame(b, flitool::choiceOf(PixelChunk::Lc));
    encoder.addFrame(a, flitool::choiceOf(PixelChunk::Copy));
    const Bytes file = encoder.finish(3);
    EXPECT_EQ(encoder.pixelChunks()[1], PixelChunk::Copy);
    EXPECT_EQ(encoder.pixelChunks()[2], PixelChunk::Copy);
    const flitool::testing::Played played = flitool::testing::play(file);
    ASSERT_EQ(played.pictures.size(), 4u);
    EXPECT_TRUE(samePicture(played.pictures[1], b));
    EXPECT_TRUE(samePicture(played.pictures[2], a));
}

TEST(Encoder, HeaderHoldsThePublishedFields) {
    const Bytes file = flitool::testing::encode(
        {flitool::testing::smoothPicture(0), flitool::testing::smoothPicture(1)}, 7);
    EXPECT_EQ(flitool::testing::dword(file, 0), file.size());
    EXPECT_EQ(flitool::testing::word(file, 4), 0xAF11u);
    EXPECT_EQ(flitool::testing::word(file, 6), 2u);
    EXPECT_EQ(flitool::testing::word(file, 8), 320u);
    EXPECT_EQ(flitool::testing::word(file, 10), 200u);
    EXPECT_EQ(flitool::testing::word(file, 12), 8u);
    EXPECT_EQ(flitool::testing::word(file, 14), 0u);
    EXPECT_EQ(flitool::testing::word(file, 16), 7u);
    EXPECT_TRUE(
        std::all_of(file.begin() + 18, file.begin() + 128, [](std::uint8_t v) { return v == 0; }));
}

TEST(Encoder, SamePicturesGiveTheSameBytes) {
    const std::vector<Picture> series = {flitool::testing::smoothPicture(0),
                                         flitool::testing::noisePicture(4),
                                         flitool::testing::smoothPicture(9)};
    EXPECT_EQ(flitool::testing::encode(series), flitool::testing::encode(series));
}

TEST(Encoder, PaletteLevelsSurviveEightBitsAndBack) {
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(flitool::level8To6(cinaro::expandDacLevel(static_cast<std::uint8_t>(v))), v) << v;
    EXPECT_EQ(cinaro::expandDacLevel(63), 255);
    EXPECT_EQ(flitool::level8To6(255), 63);
    EXPECT_EQ(flitool::level8To6(2), 0);
    EXPECT_EQ(flitool::level8To6(3), 1);
}

}  // namespace

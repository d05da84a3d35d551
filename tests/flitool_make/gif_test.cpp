// GIF coding, GIF export of FLI files, and the composition of GIF frames
// as a viewer shows them.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/containers/gif/gif_lzw.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/palettes/colour_indexer.h"

namespace {

using flitool::GifDisposal;
using flitool::GifFile;
using flitool::GifImage;
using flitool::testing::Bytes;
using flitool::testing::Picture;

TEST(GifLzw, DecodesAHandCodedStream) {
    // Clear (4), 1, 6, 6, end (5) in 3-bit codes: indices 1 1 1 1 1, where
    // the first 6 is the code the decoder is about to define.
    const Bytes codes = {0x8C, 0x5D};
    std::vector<std::uint8_t> indices;
    std::string error;
    ASSERT_TRUE(flitool::lzwDecode(codes, 2, 5, indices, error)) << error;
    EXPECT_EQ(indices, (Bytes{1, 1, 1, 1, 1}));
    EXPECT_EQ(flitool::lzwEncode(indices, 2), codes);
}

TEST(GifLzw, RoundTripsThroughWidthChangesAndTableResets) {
    flitool::testing::Random r(8);
    Bytes noise(64000), fewColours(70000), flat(200000, 7);
    for (auto& v : noise)
        v = static_cast<std::uint8_t>(r.next());
    for (auto& v : fewColours)
        v = static_cast<std::uint8_t>(r.below(4));
    const struct {
        const char* name;
        Bytes indices;
        int minCodeSize;
    } cases[] = {{"one pixel", {3}, 2},
                 {"noise", noise, 8},
                 {"four colours", fewColours, 2},
                 {"flat", flat, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes codes = flitool::lzwEncode(c.indices, c.minCodeSize);
        std::vector<std::uint8_t> back;
        std::string error;
        ASSERT_TRUE(flitool::lzwDecode(codes, c.minCodeSize, c.indices.size(), back, error))
            << error;
        EXPECT_EQ(back, c.indices);
    }
}

TEST(GifLzw, EachIndexWithAnAlternativeDecodesToOneOfTheTwo) {
    // Where a pixel may be coded either way (a transparent index or its own
    // colour), the decoder must see one of the two at that very place.
    // Codes of 3 bits hold indices 0 to 7; a kept pixel's own index may be
    // wider than the codes of an image that draws only narrow ones, and is
    // then never coded.
    const struct {
        const char* name;
        int wide;  // added to the own index of every other stretch of kept pixels
    } cases[] = {{"own indices within the codes", 0}, {"some too wide for the codes", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flitool::testing::Random r(3);
        Bytes indices(50000), alternatives(50000);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            alternatives[i] = static_cast<std::uint8_t>(1 + (i / 37) % 5);
            indices[i] = r.below(3) == 0 ? alternatives[i] : std::uint8_t{0};
            if (indices[i] == 0 && (i / 37) % 2 == 0)
                alternatives[i] = static_cast<std::uint8_t>(alternatives[i] + c.wide);
        }
        std::vector<std::uint8_t> codes;
        flitool::LzwEncoder encoder;
        encoder.begin(3, codes);
        // In rows of uneven length, so that strings run on across the calls.
        for (std::size_t at = 0; at < indices.size();) {
            const std::size_t n = std::min<std::size_t>(indices.size() - at, 1 + at % 700);
            encoder.add(std::span(indices).subspan(at, n), std::span(alternatives).subspan(at, n));
            at += n;
        }
        encoder.end();
        std::vector<std::uint8_t> back;
        std::string error;
        ASSERT_TRUE(flitool::lzwDecode(codes, 3, indices.size(), back, error)) << error;
        std::size_t chosen = 0;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            ASSERT_TRUE(back[i] == indices[i] || back[i] == alternatives[i]) << i;
            chosen += back[i] != indices[i];
        }
        // The choice is used, and it pays.
        EXPECT_GT(chosen, 0u);
        EXPECT_LT(codes.size(), flitool::lzwEncode(indices, 3).size());
    }
}

TEST(GifLzw, BrokenStreamsAreReportedNotOverrun) {
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_FALSE(flitool::lzwDecode(Bytes{0x8C}, 2, 5, out, error));
    EXPECT_NE(error.find("ends after"), std::string::npos) << error;
    // Clear, then code 7 before any code is defined.
    EXPECT_FALSE(flitool::lzwDecode(Bytes{0x3C, 0x00}, 2, 5, out, error));
    EXPECT_FALSE(flitool::lzwDecode(Bytes{0x8C, 0x5D}, 9, 5, out, error));
}

TEST(GifTiming, DelaysAddUpToTheTrueLength) {
    // 384 frames of 5 ticks at 1193182/16962 ticks a second: 27.294 s.
    const std::vector<std::uint16_t> delays = flitool::gifDelaysFor(384, 5);
    EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), 2729);
    for (std::uint16_t d : delays)
        EXPECT_TRUE(d == 7 || d == 8) << d;
    EXPECT_EQ(flitool::gifDelayTicks(std::vector<std::uint16_t>{7, 7, 7, 8}), 5);
    // Delays of 0 and 1 show for a tenth of a second in browsers: 7 ticks.
    EXPECT_EQ(flitool::gifDelayTicks(std::vector<std::uint16_t>{0, 1}), 7);
    EXPECT_EQ(flitool::gifDelayTicks(std::vector<std::uint16_t>{2}), 1);
}

// The 6-bit colour of each pixel.
std::vector<std::uint32_t> colours(const Picture& p) {
    std::vector<std::uint32_t> out(p.pixels.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* e = p.palette.data() + 3 * p.pixels[i];
        out[i] = flitool::packColour6(e[0], e[1], e[2]);
    }
    return out;
}

// The red, green, blue levels of entry `index` of a GIF colour table.
Bytes colourOf(const Bytes& table, std::uint8_t index) {
    return Bytes(table.begin() + 3 * index, table.begin() + 3 * index + 3);
}

Bytes table8(std::span<const std::uint8_t> palette6) {
    Bytes out(palette6.size());
    std::transform(palette6.begin(), palette6.end(), out.begin(), cinaro::expandDacLevel);
    return out;
}

bool parseFile(const std::filesystem::path& path, GifFile& gif) {
    std::string error;
    const bool ok = flitool::parseGif(flitool::testing::readBytes(path), gif, error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// What a viewer shows, in order: each picture's colours and how long
// (hundredths of a second) they stay on screen, a picture that looks like
// the one before lengthening it.
using Showing = std::vector<std::pair<std::vector<std::uint32_t>, int>>;

void show(Showing& showing, const Picture& p, int delayCs) {
    std::vector<std::uint32_t> c = colours(p);
    if (!showing.empty() && showing.back().first == c)
        showing.back().second += delayCs;
    else
        showing.emplace_back(std::move(c), delayCs);
}

// Played one pass, the GIF shows each picture of `series` in its colours,
// for the delays the FLI's speed of 5 ticks gives.
void expectComposesTo(const GifFile& gif, const std::vector<Picture>& series) {
    Showing composed;
    std::string error;
    ASSERT_TRUE(flitool::composeGif(
        gif, [&](const Picture& p, std::uint16_t delayCs) { show(composed, p, delayCs); }, error))
        << error;
    Showing wanted;
    const std::vector<std::uint16_t> delays = flitool::gifDelaysFor(series.size(), 5);
    for (std::size_t n = 0; n < series.size(); ++n)
        show(wanted, series[n], delays[n]);
    ASSERT_EQ(composed.size(), wanted.size());
    for (std::size_t n = 0; n < wanted.size(); ++n) {
        EXPECT_EQ(composed[n].first, wanted[n].first) << "picture " << n + 1;
        EXPECT_EQ(composed[n].second, wanted[n].second) << "picture " << n + 1;
    }
}

TEST(GifExport, ShowsOnePassWithTheTrueDelaysAndColours) {
    const Picture a = flitool::testing::smoothPicture(0);
    Picture touched = a;
    touched.pixels[320 * 20 + 30] = 200;
    Picture recoloured = touched;
    recoloured.palette[3 * 200] = 63;
    const std::vector<Picture> series = {a, a, touched, recoloured,
                                         flitool::testing::noisePicture(1)};
    const auto dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(dir / "in.fli", flitool::testing::encode(series, 5));
    ASSERT_EQ(flitool::exportGif((dir / "in.fli").string(), (dir / "out.gif").string(), 1), 0);

    GifFile gif;
    ASSERT_TRUE(parseFile(dir / "out.gif", gif));
    EXPECT_EQ(gif.loopCount, 0);
    // The second picture repeats the first and only lengthens its image.
    ASSERT_EQ(gif.images.size(), series.size() - 1);
    std::vector<std::uint16_t> delays;
    for (const GifImage& image : gif.images)
        delays.push_back(image.delayCs);
    // Five frames of 5 ticks (71.07 ms each), every frame's end rounded to
    // the nearest hundredth.
    EXPECT_EQ(delays, (std::vector<std::uint16_t>{14, 7, 7, 8}));
    // Only the changed pixel is drawn again while the palette stays.
    EXPECT_EQ(gif.images[1].width, 1);
    EXPECT_EQ(gif.images[1].left, 30);
    EXPECT_TRUE(gif.images[1].localTable.empty());
    EXPECT_FALSE(gif.images[2].localTable.empty());

    ASSERT_NO_FATAL_FAILURE(expectComposesTo(gif, series));

    // Nearest-neighbour enlargement.
    ASSERT_EQ(flitool::exportGif((dir / "in.fli").string(), (dir / "big.gif").string(), 3), 0);
    GifFile big;
    ASSERT_TRUE(parseFile(dir / "big.gif", big));
    EXPECT_EQ(big.width, 960);
    EXPECT_EQ(big.height, 600);
    ASSERT_EQ(big.images[0].indices.size(), 960u * 600u);
    for (int y : {0, 1, 2, 3, 299, 599})
        for (int x : {0, 2, 3, 500, 959})
            EXPECT_EQ(colourOf(big.globalTable, big.images[0].indices[960 * y + x]),
                      colourOf(table8(a.palette), a.pixels[320 * (y / 3) + x / 3]))
                << x << "," << y;
    EXPECT_EQ(big.images[1].left, 90);
    EXPECT_EQ(big.images[1].width, 3);
}

TEST(GifExport, APictureThatLooksLikeTheOneBeforeLengthensItsImage) {
    const Picture a = flitool::testing::smoothPicture(0);
    const Picture b = flitool::testing::smoothPicture(7);
    const Picture noise = flitool::testing::noisePicture(2);
    // A pixel of entry 0 moves to entry 64, which has the same colour.
    Picture twin = a;
    ASSERT_EQ(a.pixels[0], 0);
    ASSERT_TRUE(std::equal(a.palette.begin(), a.palette.begin() + 3, a.palette.begin() + 3 * 64));
    twin.pixels[0] = 64;
    // A new colour for an entry that no pixel draws.
    Picture unseen = a;
    ASSERT_EQ(std::count(a.pixels.begin(), a.pixels.end(), 255), 0);
    unseen.palette[3 * 255] ^= 32;
    // The same indices in a new colour: it shows differently.
    Picture redder = a;
    redder.palette[3 * a.pixels[0]] ^= 32;
    const struct {
        const char* name;
        std::vector<Picture> series;
        std::vector<std::uint16_t> delays;  // of the images written
    } cases[] = {
        {"at the start", {a, a, a, b}, {21, 7}},
        {"in the middle", {a, b, b, noise}, {7, 14, 7}},
        {"at the end", {a, b, b, b}, {7, 21}},
        {"everywhere", {a, a, b, b, a, a}, {14, 14, 15}},
        {"one picture", {a, a}, {14}},
        {"another entry of the same colour", {a, twin, b}, {14, 7}},
        {"a new colour no pixel shows", {a, unseen, b}, {14, 7}},
        {"a new colour for the same indices", {a, redder, a}, {7, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = flitool::testing::freshDir(std::to_string(&c - cases));
        flitool::testing::writeBytes(dir / "in.fli", flitool::testing::encode(c.series, 5));
        ASSERT_EQ(flitool::exportGif((dir / "in.fli").string(), (dir / "out.gif").string(), 1), 0);
        GifFile gif;
        ASSERT_TRUE(parseFile(dir / "out.gif", gif));
        std::vector<std::uint16_t> delays;
        for (const GifImage& image : gif.images)
            delays.push_back(image.delayCs);
        EXPECT_EQ(delays, c.delays);
        ASSERT_NO_FATAL_FAILURE(expectComposesTo(gif, c.series));
    }
}

// --frames picks the frames the GIF shows, with the delays of a pass of
// those frames; --aspect repeats lines as the PNG export does.
TEST(GifExport, FramesAndAspectChooseWhatIsShown) {
    const std::vector<Picture> series = {
        flitool::testing::smoothPicture(0), flitool::testing::noisePicture(1),
        flitool::testing::smoothPicture(2), flitool::testing::noisePicture(3),
        flitool::testing::smoothPicture(4)};
    const auto dir = flitool::testing::freshDir();
    const std::string in = (dir / "in.fli").string();
    flitool::testing::writeBytes(dir / "in.fli", flitool::testing::encode(series, 5));
    const struct {
        const char* range;
        std::size_t first;
        std::size_t last;
    } ranges[] = {{"2-4", 2, 4}, {"4-", 4, 5}, {"-1", 1, 1}, {"3", 3, 3}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.range);
        const auto out = dir / "range.gif";
        ASSERT_EQ(flitool::runExport({in, out.string(), "--frames", r.range}), 0);
        GifFile gif;
        ASSERT_TRUE(parseFile(out, gif));
        const std::vector<Picture> shown(series.begin() + static_cast<long>(r.first - 1),
                                         series.begin() + static_cast<long>(r.last));
        ASSERT_NO_FATAL_FAILURE(expectComposesTo(gif, shown));
        std::vector<std::uint16_t> delays;
        for (const GifImage& image : gif.images)
            delays.push_back(image.delayCs);
        EXPECT_EQ(delays, flitool::gifDelaysFor(shown.size(), 5));
    }
    EXPECT_EQ(flitool::runExport({in, (dir / "no.gif").string(), "--frames", "6"}), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "no.gif"));

    ASSERT_EQ(flitool::runExport({in, (dir / "square.gif").string(), "--aspect", "--scale", "2"}),
              0);
    GifFile square;
    ASSERT_TRUE(parseFile(dir / "square.gif", square));
    EXPECT_EQ(square.width, 640);
    EXPECT_EQ(square.height, 480);
    ASSERT_EQ(square.images.size(), series.size());
    // The first image draws every pixel: line y of 240 is line
    // (2y + 1) * 200 / 480 of 200.
    const GifImage& first = square.images[0];
    ASSERT_EQ(first.indices.size(), 640u * 480u);
    const Picture& a = series[0];
    for (int y : {0, 5, 6, 7, 239, 240, 479})
        for (int x : {0, 1, 2, 333, 639})
            EXPECT_EQ(colourOf(square.globalTable, first.indices[640 * y + x]),
                      colourOf(table8(a.palette),
                               a.pixels[320 * ((2 * (y / 2) + 1) * 200 / 480) + x / 2]))
                << x << "," << y;
}

TEST(GifExport, KeptPixelsAreTransparentAndTheIndicesDrawnMostComeFirst) {
    // Indices 250 and 251 in stripes; entry 254 has 250's colour.
    Picture a;
    for (int i = 0; i < 256; ++i)
        a.palette[3 * i] = static_cast<std::uint8_t>(i & 63), a.palette[3 * i + 2] = 9;
    a.palette[3 * 254] = a.palette[3 * 250];
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        a.pixels[i] = (i / 320) % 4 == 0 ? 251 : 250;
    // Two pixels far apart change: a large rectangle of mostly kept pixels.
    Picture corners = a;
    corners.pixels[320 * 10 + 10] = 252;
    corners.pixels[320 * 150 + 300] = 253;
    // A new palette: the pixels of 250 move to 254, which shows the same
    // colour, and one entry in use changes its colour.
    Picture recoloured = corners;
    for (auto& v : recoloured.pixels)
        v = v == 250 ? 254 : v;
    recoloured.palette[3 * 252 + 1] = 40;
    const std::vector<Picture> series = {a, corners, recoloured};
    const auto dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(dir / "in.fli", flitool::testing::encode(series, 5));
    ASSERT_EQ(flitool::exportGif((dir / "in.fli").string(), (dir / "out.gif").string(), 1), 0);
    GifFile gif;
    ASSERT_TRUE(parseFile(dir / "out.gif", gif));
    ASSERT_EQ(gif.images.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(expectComposesTo(gif, series));

    // Enlarged, each image pixel is transparent where the picture kept its
    // colour, or shows the new colour.
    ASSERT_EQ(flitool::exportGif((dir / "in.fli").string(), (dir / "big.gif").string(), 2), 0);
    GifFile big;
    ASSERT_TRUE(parseFile(dir / "big.gif", big));
    ASSERT_EQ(big.images.size(), 3u);
    const GifImage& second = big.images[1];
    EXPECT_EQ(second.left, 20);
    EXPECT_EQ(second.top, 20);
    EXPECT_EQ(second.width, 2 * 291);
    EXPECT_EQ(second.height, 2 * 141);
    ASSERT_GE(second.transparentIndex, 0);
    // Indices drawn most often come first: five indices need codes of 3 bits.
    EXPECT_LT(*std::max_element(second.indices.begin(), second.indices.end()), 8);
    const auto before = colours(series[0]), after = colours(series[1]);
    std::size_t transparent = 0;
    for (int y = 0; y < second.height; ++y) {
        for (int x = 0; x < second.width; ++x) {
            const std::uint8_t v = second.indices[static_cast<std::size_t>(second.width * y + x)];
            const std::size_t at = 320 * static_cast<std::size_t>(10 + y / 2) + 10 + x / 2;
            if (v == second.transparentIndex) {
                ++transparent;
                ASSERT_EQ(before[at], after[at]) << x << "," << y;
                continue;
            }
            const Bytes c = colourOf(big.globalTable, v);
            ASSERT_EQ(flitool::packColour6(cinaro::level8To6(c[0]), cinaro::level8To6(c[1]),
                                           cinaro::level8To6(c[2])),
                      after[at])
                << x << "," << y;
        }
    }
    EXPECT_GT(transparent, second.indices.size() / 2);
    // Only the pixel whose colour changed is drawn again.
    const GifImage& third = big.images[2];
    EXPECT_EQ(third.width, 2);
    EXPECT_EQ(third.left, 20);
    EXPECT_FALSE(third.localTable.empty());
}

TEST(GifExport, AWriterWithASinkGivesTheSameFileInPiecesAndStopsWhenRefused) {
    const Picture noise = flitool::testing::noisePicture(4);
    auto write = [&](flitool::GifWriter& w) {
        for (int n = 0; n < 4; ++n) {
            GifImage image;
            image.width = 320;
            image.height = 200;
            image.delayCs = 7;
            w.beginImage(image);
            for (int y = 0; y < 200; ++y)
                w.addIndices(
                    std::span(noise.pixels).subspan(320 * static_cast<std::size_t>(y), 320));
            w.endImage();
        }
        return w.finish();
    };
    flitool::GifWriter whole(320, 200, Bytes(768, 1), 0);
    const Bytes expected = write(whole);

    Bytes joined;
    std::size_t pieces = 0;
    flitool::GifWriter streamed(320, 200, Bytes(768, 1), 0, [&](std::span<const std::uint8_t> b) {
        joined.insert(joined.end(), b.begin(), b.end());
        ++pieces;
        return true;
    });
    EXPECT_TRUE(write(streamed).empty());
    EXPECT_FALSE(streamed.failed());
    EXPECT_EQ(joined, expected);
    // Noise costs more than a byte a pixel: the file came out as it was made.
    EXPECT_GT(pieces, 3u);

    std::size_t calls = 0;
    flitool::GifWriter refused(320, 200, Bytes(768, 1), 0, [&](std::span<const std::uint8_t>) {
        ++calls;
        return false;
    });
    write(refused);
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(calls, 1u);
}

// A GIF with the logical screen of the player and four colours.
struct TinyGif {
    static constexpr std::uint8_t kBlack = 0, kRed = 1, kBlue = 2, kGreen = 3;
    Bytes table = {0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0};

    static GifImage image(int left, int top, int width, int height, Bytes indices,
                          GifDisposal disposal, int transparent = -1) {
        GifImage i;
        i.left = static_cast<std::uint16_t>(left);
        i.top = static_cast<std::uint16_t>(top);
        i.width = static_cast<std::uint16_t>(width);
        i.height = static_cast<std::uint16_t>(height);
        i.indices = std::move(indices);
        i.disposal = disposal;
        i.transparentIndex = transparent;
        i.delayCs = 10;
        return i;
    }
};

std::vector<Picture> composeBytes(const Bytes& bytes, std::string& error) {
    GifFile gif;
    std::vector<Picture> out;
    if (!flitool::parseGif(bytes, gif, error))
        return out;
    if (!flitool::composeGif(
            gif, [&](const Picture& p, std::uint16_t) { out.push_back(p); }, error))
        out.clear();
    return out;
}

std::uint32_t colourAt(const Picture& p, int x, int y) {
    const std::uint8_t* e = p.palette.data() + 3 * p.pixels[320 * y + x];
    return flitool::packColour6(e[0], e[1], e[2]);
}

constexpr std::uint32_t kRed6 = flitool::packColour6(63, 0, 0);
constexpr std::uint32_t kBlue6 = flitool::packColour6(0, 0, 63);
constexpr std::uint32_t kGreen6 = flitool::packColour6(0, 63, 0);
constexpr std::uint32_t kYellow6 = flitool::packColour6(63, 63, 0);

TEST(GifExport, LevelsKeepOnlyTheSixBitsTheDacTakes) {
    // One frame whose single palette entry carries bits above the low six
    // (0x4A, 0x94, 0xFF: levels 10, 20 and 63 on the DAC) and whose FLI_LC
    // draws entry 1 in the top left pixel, then a ring frame.
    Bytes file(128, 0);
    file[4] = 0x11, file[5] = 0xAF, file[6] = 1, file[16] = 5;
    const Bytes frame1 = {43,   0,    0,    0,  0xFA, 0xF1, 2, 0,  0, 0, 0, 0, 0,
                          0,    0,    0,    13, 0,    0,    0, 11, 0, 1, 0, 0, 1,  // one entry
                          0x4A, 0x94, 0xFF, 14, 0,    0,    0, 12, 0,              // FLI_LC
                          0,    0,    1,    0,  1,    0,    1, 1};
    const Bytes ring = {16, 0, 0, 0, 0xFA, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), frame1.begin(), frame1.end());
    file.insert(file.end(), ring.begin(), ring.end());
    const auto dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(dir / "high.fli", file);
    ASSERT_EQ(flitool::exportGif((dir / "high.fli").string(), (dir / "high.gif").string(), 1), 0);

    GifFile gif;
    ASSERT_TRUE(parseFile(dir / "high.gif", gif));
    ASSERT_GE(gif.globalTable.size(), 3u);
    EXPECT_EQ((Bytes{gif.globalTable[0], gif.globalTable[1], gif.globalTable[2]}),
              (Bytes{40, 81, 255}));
    // Entry 1, which no chunk sets, keeps the mode's start-up blue (0, 0, 42).
    ASSERT_GE(gif.globalTable.size(), 6u);
    EXPECT_EQ((Bytes{gif.globalTable[3], gif.globalTable[4], gif.globalTable[5]}),
              (Bytes{0, 0, 170}));
}

TEST(GifCompose, TransparencyAndEachDisposal) {
    TinyGif t;
    flitool::GifWriter w(320, 200, t.table, -1);
    w.addImage(TinyGif::image(0, 0, 320, 200, Bytes(64000, TinyGif::kRed), GifDisposal::Keep));
    w.addImage(TinyGif::image(10, 10, 2, 1, {TinyGif::kBlack, TinyGif::kBlue},
                              GifDisposal::RestoreBackground, TinyGif::kBlack));
    w.addImage(TinyGif::image(0, 0, 1, 1, {TinyGif::kBlue}, GifDisposal::RestorePrevious));
    w.addImage(TinyGif::image(318, 198, 4, 4, Bytes(16, TinyGif::kBlue), GifDisposal::Keep));
    Bytes gif = w.finish();
    // The background index of the logical screen: green.
    gif[11] = TinyGif::kGreen;

    std::string error;
    const std::vector<Picture> frames = composeBytes(gif, error);
    ASSERT_EQ(frames.size(), 4u) << error;
    EXPECT_EQ(colourAt(frames[0], 10, 10), kRed6);
    // The transparent pixel shows what lay below it.
    EXPECT_EQ(colourAt(frames[1], 10, 10), kRed6);
    EXPECT_EQ(colourAt(frames[1], 11, 10), kBlue6);
    // Disposed to the background colour before the next frame.
    EXPECT_EQ(colourAt(frames[2], 10, 10), kGreen6);
    EXPECT_EQ(colourAt(frames[2], 11, 10), kGreen6);
    EXPECT_EQ(colourAt(frames[2], 0, 0), kBlue6);
    // Restored to what lay there before the previous frame.
    EXPECT_EQ(colourAt(frames[3], 0, 0), kRed6);
    EXPECT_EQ(colourAt(frames[3], 11, 10), kGreen6);
    // An image reaching past the screen is cut at its edge.
    EXPECT_EQ(colourAt(frames[3], 319, 199), kBlue6);
    EXPECT_EQ(colourAt(frames[3], 317, 199), kRed6);
}

TEST(GifCompose, LocalColourTablesKeepEarlierPixelsInTheirColours) {
    TinyGif t;
    flitool::GifWriter w(320, 200, t.table, 0);
    w.addImage(TinyGif::image(0, 0, 320, 200, Bytes(64000, TinyGif::kRed), GifDisposal::Keep));
    GifImage yellow = TinyGif::image(5, 5, 1, 1, {1}, GifDisposal::Keep);
    yellow.localTable = {0, 0, 0, 255, 255, 0};
    w.addImage(yellow);
    std::string error;
    const std::vector<Picture> frames = composeBytes(w.finish(), error);
    ASSERT_EQ(frames.size(), 2u) << error;
    EXPECT_EQ(colourAt(frames[1], 5, 5), kYellow6);
    EXPECT_EQ(colourAt(frames[1], 6, 5), kRed6);
    // Red keeps its index from the first frame.
    EXPECT_EQ(frames[1].pixels[0], frames[0].pixels[0]);
}

TEST(GifCompose, InterlacedRowsComeOutInOrder) {
    TinyGif t;
    flitool::GifWriter w(320, 200, t.table, -1);
    // Stored in the four interlace passes: rows 0, 4, 2, 6, 1, 3, 5, 7.
    w.addImage(TinyGif::image(0, 0, 1, 8, {0, 0, 2, 2, 1, 1, 1, 1}, GifDisposal::Keep));
    Bytes bytes = w.finish();
    // Header 13, table of 4 entries 12, graphic control 8, then the image descriptor.
    const std::size_t packed = 13 + 12 + 8 + 9;
    ASSERT_EQ(bytes[packed - 9], 0x2C);
    bytes[packed] |= 0x40;
    GifFile gif;
    std::string error;
    ASSERT_TRUE(flitool::parseGif(bytes, gif, error)) << error;
    EXPECT_EQ(gif.images[0].indices, (Bytes{0, 1, 2, 1, 0, 1, 2, 1}));
}

TEST(GifCompose, RefusesWhatCannotBecomeFrames) {
    std::string error;
    flitool::GifWriter small(100, 100, TinyGif{}.table, -1);
    small.addImage(TinyGif::image(0, 0, 1, 1, {1}, GifDisposal::Keep));
    EXPECT_TRUE(composeBytes(small.finish(), error).empty());
    EXPECT_NE(error.find("100x100"), std::string::npos) << error;

    // Two different full tables shown at once: more than 256 colours.
    Bytes tableA(768), tableB(768), all(64000);
    for (int i = 0; i < 256; ++i) {
        const auto low = cinaro::expandDacLevel(static_cast<std::uint8_t>(i & 63));
        const auto high = cinaro::expandDacLevel(static_cast<std::uint8_t>(i >> 6));
        tableA[3 * i] = low;
        tableA[3 * i + 1] = high;
        tableB[3 * i + 1] = high;
        tableB[3 * i + 2] = low;
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    flitool::GifWriter many(320, 200, tableA, -1);
    many.addImage(TinyGif::image(0, 0, 320, 200, all, GifDisposal::Keep));
    GifImage second =
        TinyGif::image(0, 0, 320, 1, Bytes(all.begin(), all.begin() + 320), GifDisposal::Keep);
    second.localTable = tableB;
    many.addImage(second);
    EXPECT_TRUE(composeBytes(many.finish(), error).empty());
    EXPECT_NE(error.find("more than 256 colours"), std::string::npos) << error;

    EXPECT_TRUE(composeBytes(Bytes{'G', 'I', 'F', '8', '9', 'a', 64, 1}, error).empty());
    EXPECT_NE(error.find("ends"), std::string::npos) << error;
}

}  // namespace

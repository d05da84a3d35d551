// The picture's scaling into a window: the 4:3 area and its bars, the band
// of lines a change touches, the scaled lines the program draws, and the
// transforms under which an X server samples the same source pixels.
#include "cinaro/pc/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cinaro::testing {
namespace {

using cinaro::kPixelCount;
using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

// A linear congruential generator modulo 2^32: unsigned overflow wraps, so a seed gives the same
// picture on every run and a failure can be repeated. Tests use different seeds to work on
// different pictures.
std::array<std::uint8_t, kPixelCount> noise(unsigned seed) {
    std::array<std::uint8_t, kPixelCount> pixels{};
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& p : pixels) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat soon: its lowest
        // byte has a period of at most 256, less than one line of 320 pixels.
        p = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

TEST(FitPicture, LargestCentredFourByThreeArea) {
    struct Case {
        int windowW, windowH;
        cinaro::PictureArea area;
    };
    // Odd sizes pin the rounding, which is downward. For 1006x755 the height is 1006 * 3 / 4 =
    // 754.5, so 754, and the one line left over halves to an offset of 0. For 1x1 the height is 3
    // / 4, so 0: an area may be empty.
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},       {1000, 600, {100, 0, 800, 600}},
        {1280, 1024, {0, 32, 1280, 960}},   {3840, 2160, {480, 0, 2880, 2160}},
        {1006, 755, {0, 0, 1006, 754}},     {321, 240, {0, 0, 320, 240}},
        {1920, 1080, {240, 0, 1440, 1080}}, {1, 1, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cinaro::fitPicture(c.windowW, c.windowH), c.area)
            << c.windowW << "x" << c.windowH;
    }
}

// A band includes both its first and its last line, so a change on one line gives equal ends.
// Equal pictures give no band at all rather than an empty one.
TEST(ChangedRows, FromTheFirstToTheLastChangedLine) {
    const auto before = noise(1);
    auto now = before;
    EXPECT_FALSE(cinaro::changedRows(now, before).has_value());
    struct Case {
        std::vector<std::size_t> changedPixels;
        cinaro::RowBand band;
    };
    const Case cases[] = {
        {{0}, {0, 0}},
        {{kPixelCount - 1}, {199, 199}},
        // Unchanged lines between two changed ones are inside the band.
        {{5 * 320 + 319, 150 * 320}, {5, 150}},
        {{0, kPixelCount - 1}, {0, 199}},
    };
    for (const Case& c : cases) {
        // Each case starts again from the unchanged picture, or the changes of earlier cases would
        // widen its band.
        now = before;
        for (std::size_t at : c.changedPixels) {
            // Flipping a bit changes the pixel whatever value the noise put there; storing a
            // constant might leave it as it was.
            now[at] ^= 0x40;
        }
        EXPECT_EQ(cinaro::changedRows(now, before), c.band) << c.band.first << ".." << c.band.last;
    }
}

// Unlike a row band, a part is half-open on both axes and is written x0, x1, y0, y1: the single
// pixel (0, 0) is {0, 1, 0, 1}.
TEST(ChangedParts, RunsOfChangedLinesWithTheirChangedColumns) {
    const auto before = noise(2);
    using Rects = std::vector<cinaro::PictureRect>;
    struct Case {
        const char* what;
        std::vector<std::size_t> changedPixels;
        Rects parts;
    };
    const auto at = [](int x, int y) { return static_cast<std::size_t>(y * kScreenWidth + x); };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"the first pixel", {at(0, 0)}, {{0, 1, 0, 1}}},
        {"the last pixel", {at(319, 199)}, {{319, 320, 199, 200}}},
        {"a diagonal: the columns of all its lines",
         {at(10, 50), at(11, 51), at(12, 52)},
         {{10, 13, 50, 53}}},
        {"7 unchanged lines between: one part", {at(100, 20), at(5, 28)}, {{5, 101, 20, 29}}},
        {"8 unchanged lines between: two parts",
         {at(100, 20), at(5, 29)},
         {{100, 101, 20, 21}, {5, 6, 29, 30}}},
        {"both ends of one line", {at(0, 7), at(319, 7)}, {{0, 320, 7, 8}}},
    };
    for (const Case& c : cases) {
        auto now = before;
        for (std::size_t pixel : c.changedPixels) {
            now[pixel] ^= 0x40;
        }
        const cinaro::ChangedParts got = cinaro::changedParts(now, before);
        // Comparing whole vectors also checks the number of parts and their order from top to
        // bottom.
        EXPECT_EQ(Rects(got.rects().begin(), got.rects().end()), c.parts) << c.what;
    }
}

TEST(ChangedParts, PastTheLastPartTheLastGrowsToTakeInTheRest) {
    const auto before = noise(3);
    auto now = before;
    // A changed line every tenth: 20 runs, more than the parts there are.
    for (int y = 0; y < kScreenHeight; y += 10) {
        // The changed pixel of line y is in column y, so each run has a column of its own and a
        // part that takes in more lines must widen as well.
        now[static_cast<std::size_t>(y * kScreenWidth + y)] ^= 1;
    }
    const cinaro::ChangedParts got = cinaro::changedParts(now, before);
    ASSERT_EQ(got.count, cinaro::ChangedParts::kMaxParts);
    const cinaro::PictureRect last = got.rects().back();
    // The last changed pixel is (190, 190), and the ends are exclusive, so both come to 191 only
    // if the last part reached the final run.
    EXPECT_EQ(last.y1, 191);
    EXPECT_EQ(last.x1, 191);
    // Whatever the parts, every changed pixel lies in one of them.
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        if (now[i] == before[i]) {
            continue;
        }
        const int x = static_cast<int>(i % kScreenWidth), y = static_cast<int>(i / kScreenWidth);
        EXPECT_TRUE(std::any_of(
            got.rects().begin(), got.rects().end(),
            [&](const auto& r) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; }))
            << x << "," << y;
    }
}

// The span is checked against the mapping itself, source = dx * 320 / areaW rounded down, for
// every pixel of the area. At width 960 source column 9 is shown by pixels 27 to 29, so the span
// of 9..10 must be 27..30. Widths under 320 skip source columns, and a span of skipped columns
// must hold no pixel.
TEST(ScaledSpan, ExactlyTheAreaPixelsShowingTheSourceSpan) {
    for (int areaW : {320, 1, 319, 960, 1006, 1440, 2880}) {
        for (int first = 0; first < kScreenWidth; first += 9) {
            for (int end : {first + 1, first + 8, kScreenWidth}) {
                if (end > kScreenWidth) {
                    continue;
                }
                const cinaro::LineRange span = cinaro::scaledSpan(first, end, kScreenWidth, areaW);
                for (int dx = 0; dx < areaW; ++dx) {
                    const int source = dx * kScreenWidth / areaW;
                    const bool inside = dx >= span.begin && dx < span.end;
                    ASSERT_EQ(inside, source >= first && source < end)
                        << "area " << areaW << " span " << first << ".." << end << " pixel " << dx;
                }
            }
        }
    }
}

TEST(ScaledLines, ExactlyTheLinesShowingTheBand) {
    for (int areaH : {200, 240, 600, 720, 754, 960, 1080, 2160, 150, 1}) {
        for (int first = 0; first < kScreenHeight; first += 7) {
            for (int last : {first, first + 1, first + 13, kScreenHeight - 1}) {
                if (last >= kScreenHeight) {
                    continue;
                }
                const cinaro::LineRange lines = cinaro::scaledLines({first, last}, areaH);
                for (int dy = 0; dy < areaH; ++dy) {
                    const int source = dy * kScreenHeight / areaH;
                    const bool inside = dy >= lines.begin && dy < lines.end;
                    ASSERT_EQ(inside, source >= first && source <= last)
                        << "area " << areaH << " band " << first << ".." << last << " line " << dy;
                }
            }
        }
    }
}

// Draws into a buffer with room around the area and checks every pixel of
// the drawn lines, and that nothing else was written.
void checkDraw(int w, int h, int bytesPerPixel, cinaro::LineRange lines) {
    const auto pixels = noise(static_cast<unsigned>(w * 7 + h));
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < 256; ++i) {
        // The mask clears the top bit of every colour byte, so none can equal the 0xEE filler,
        // whose top bit is set. A stray write of a colour therefore always shows.
        colours[i] = static_cast<std::uint32_t>(0x01000193u * (i + 1)) & 0x7F7F7F7Fu;
    }
    constexpr std::uint8_t kUntouched = 0xEE;
    constexpr int kMargin = 16;
    // The pitch is wider than the area's row, so a scaler that took the row's width for the pitch
    // would put its lines in the wrong place.
    const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(w) * bytesPerPixel + 2 * kMargin + 4;
    // Two rows more than the area: one above it and one below, to catch writes past either end.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pitch) * (h + 2), kUntouched);
    std::uint8_t* area = buffer.data() + pitch + kMargin;
    cinaro::PictureScaler scaler;
    scaler.setArea(w, h);
    scaler.draw(pixels, colours, area, pitch, bytesPerPixel, lines);
    // Every byte outside the drawn lines of the area keeps its value.
    auto untouched = [&](const std::uint8_t* from, std::ptrdiff_t n) {
        return std::all_of(from, from + n, [](std::uint8_t v) { return v == kUntouched; });
    };
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(w) * bytesPerPixel;
    // Lines -1 and h are the guard rows. Each line is checked from its left margin up to the next
    // line's left margin, so together the checks cover the whole buffer.
    for (int line = -1; line <= h; ++line) {
        const std::uint8_t* row = area + line * pitch;
        const bool drawn = line >= lines.begin && line < lines.end;
        const std::uint8_t* lineStart = line < 0 ? buffer.data() : row - kMargin;
        const std::uint8_t* lineEnd =
            line == h ? buffer.data() + buffer.size() : row + pitch - kMargin;
        if (!drawn) {
            ASSERT_TRUE(untouched(lineStart, lineEnd - lineStart))
                << w << "x" << h << " line " << line;
            continue;
        }
        ASSERT_TRUE(untouched(lineStart, row - lineStart)) << w << "x" << h << " line " << line;
        ASSERT_TRUE(untouched(row + rowBytes, lineEnd - row - rowBytes))
            << w << "x" << h << " line " << line;
        const std::size_t sourceLine = static_cast<std::size_t>(line * kScreenHeight / h);
        for (int dx = 0; dx < w; ++dx) {
            const std::uint32_t want =
                colours[pixels[sourceLine * kScreenWidth +
                               static_cast<std::size_t>(dx * kScreenWidth / w)]];
            // Host byte order: the low bytes of the colour.
            if (std::memcmp(row + static_cast<std::ptrdiff_t>(dx) * bytesPerPixel, &want,
                            static_cast<std::size_t>(bytesPerPixel)) != 0) {
                // A fatal failure returns from this function only: the first wrong pixel ends the
                // check of this size, and the calling test goes on to the next.
                FAIL() << w << "x" << h << " bpp " << bytesPerPixel << ": wrong pixel (" << dx
                       << "," << line << ")";
            }
        }
    }
}

TEST(PictureScaler, NearestSourcePixelAtWholeAndOddScales) {
    struct Case {
        int w, h;
    };
    // Whole multiples, whole on one axis only, and no simple fraction.
    const Case cases[] = {{320, 200}, {640, 400},  {960, 720}, {1280, 960}, {1440, 1080},
                          {800, 600}, {1006, 754}, {333, 211}, {160, 100},  {2880, 2160}};
    for (const Case& c : cases) {
        checkDraw(c.w, c.h, 4, {0, c.h});
    }
    for (int bytesPerPixel : {1, 2, 3}) {
        checkDraw(640, 480, bytesPerPixel, {0, 480});
        checkDraw(1006, 754, bytesPerPixel, {0, 754});
    }
}

TEST(PictureScaler, DrawsOnlyTheLinesAsked) {
    for (int bytesPerPixel : {4, 3}) {
        checkDraw(960, 720, bytesPerPixel, {111, 112});
        checkDraw(960, 720, bytesPerPixel, {1, 719});
        checkDraw(1006, 754, bytesPerPixel, {377, 500});
    }
}

// Where a sample at scale * (i + 1/2) + offset falls, in whole source
// pixels, moved by `nudge` units of 1/65536.
std::int64_t sampledSource(const cinaro::AxisScale& axis, const cinaro::ScalePiece& piece, int i,
                           int nudge) {
    // Everything is doubled, in units of 1/131072, so that the half in i + 1/2 stays a whole
    // number. With scale 32768 (one half), offset 0 and i = 3 this is 32768 * 7 = 229376, and
    // 229376 / 131072 rounds down to source pixel 1.
    const std::int64_t halves = static_cast<std::int64_t>(axis.scale) * (2 * i + 1) +
                                2 * static_cast<std::int64_t>(piece.offset) + 2 * nudge;
    // Integer division rounds towards zero, which would count a sample just left of the picture as
    // pixel 0; -1 keeps it distinct.
    return halves >= 0 ? halves / (2 * 65536) : -1;
}

TEST(ExactAxisScale, EverySampleInsideTheNearestSourcePixel) {
    for (int source : {kScreenWidth, kScreenHeight}) {
        // Every size to 1300, then a sample of the larger ones.
        std::vector<int> sizes;
        for (int dest = source; dest <= 4096; dest += dest < 1300 ? 1 : 13) {
            sizes.push_back(dest);
        }
        // From 1300 the steps of 13 visit only multiples of 13, and none of these sizes is one.
        sizes.insert(sizes.end(), {1440, 2160, 2880, 3840, 4096});
        for (int dest : sizes) {
            const cinaro::AxisScale axis = cinaro::exactAxisScale(source, dest);
            // Fatal, because front() and back() below need at least one piece.
            ASSERT_FALSE(axis.pieces.empty()) << source << " to " << dest;
            EXPECT_EQ(axis.pieces.front().begin, 0);
            EXPECT_EQ(axis.pieces.back().end, dest);
            int next = 0;
            for (const cinaro::ScalePiece& piece : axis.pieces) {
                // With the checks of the two ends, this makes the pieces cover 0..dest in order,
                // with no gap, overlap or empty piece.
                ASSERT_EQ(piece.begin, next) << source << " to " << dest;
                ASSERT_LT(piece.begin, piece.end);
                next = piece.end;
                for (int i = piece.begin; i < piece.end; ++i) {
                    const std::int64_t want = static_cast<std::int64_t>(i) * source / dest;
                    // A sample must stay in its source pixel when moved by 2/65536 either way,
                    // which leaves room for small rounding differences in the sampler. The two
                    // extremes are enough, as the positions between them lie in the same pixel.
                    for (int nudge : {-2, 2}) {
                        ASSERT_EQ(sampledSource(axis, piece, i, nudge), want)
                            << source << " to " << dest << " at " << i << " nudged " << nudge;
                    }
                }
            }
        }
    }
}

// A split into more pieces would still pass the test above, so the piece count is held here.
TEST(ExactAxisScale, OnePieceAtTheUsualWindowSizes) {
    // One composite a change at the default windows and common full screens.
    for (int w : {320, 640, 960, 1280, 1440, 1920, 2880}) {
        EXPECT_EQ(cinaro::exactAxisScale(kScreenWidth, w).pieces.size(), 1u) << w;
    }
    for (int h : {200, 480, 720, 960, 1080, 1440, 2160}) {
        EXPECT_EQ(cinaro::exactAxisScale(kScreenHeight, h).pieces.size(), 1u) << h;
    }
}

TEST(ExactAxisScale, ShrinkingKeepsEverySampleInside) {
    // A window smaller than the picture (the minimum size is 320x240, but a
    // window manager may ignore it).
    for (int dest : {1, 2, 99, 199, 319}) {
        // With dest 1 the only sample must fall in source pixel 0, not in the middle of the
        // picture where plain scaling about i + 1/2 would put it. The samples are not nudged here,
        // so only their exact positions are held.
        const cinaro::AxisScale axis = cinaro::exactAxisScale(kScreenWidth, dest);
        for (const cinaro::ScalePiece& piece : axis.pieces) {
            for (int i = piece.begin; i < piece.end; ++i) {
                EXPECT_EQ(sampledSource(axis, piece, i, 0), i * kScreenWidth / dest) << dest;
            }
        }
    }
}

}  // namespace
}  // namespace cinaro::testing

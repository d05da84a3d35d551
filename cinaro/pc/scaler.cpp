/*
 * Turns a 320x200 palette picture into the pixels of a window area: it places the area, finds what
 * changed between two pictures, maps changed source lines to area lines and expands them through a
 * colour table. Every scaling step here rests on the same rule, destination d shows source floor(d
 * * source / destination), so partial redraws match full ones. PictureScaler keeps tables for one
 * area size, so setArea() has to run before draw() and again whenever the size changes.
 * exactAxisScale() expresses the same rule as a fixed-point scale with offsets, for a transform
 * that samples the picture itself.
 */
#include "cinaro/pc/scaler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cinaro {

// Cross-multiplying compares the window with 4:3 without fractions. A 1920x1080 window gives 5760
// >= 4320, so the height limits: the area is 1440x1080 at x = 240, y = 0. Divisions round down, so
// the area never exceeds a window of non-negative size.
PictureArea fitPicture(int windowW, int windowH) {
    PictureArea area;
    if (static_cast<long>(windowW) * 3 >= static_cast<long>(windowH) * 4) {
        area.h = windowH;
        area.w = windowH * 4 / 3;
    } else {
        area.w = windowW;
        area.h = windowW * 3 / 4;
    }
    area.x = (windowW - area.w) / 2;
    area.y = (windowH - area.h) / 2;
    return area;
}

std::optional<RowBand> changedRows(std::span<const std::uint8_t, kPixelCount> now,
                                   std::span<const std::uint8_t, kPixelCount> before) {
    auto rowChanged = [&](int y) {
        std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
        return std::memcmp(now.data() + at, before.data() + at, kScreenWidth) != 0;
    };
    int first = 0;
    while (first < kScreenHeight && !rowChanged(first)) {
        ++first;
    }
    if (first == kScreenHeight) {
        return std::nullopt;
    }
    int last = kScreenHeight - 1;
    // Row `first` is known to differ, so the search can stop there; a single changed row gives
    // first == last.
    while (last > first && !rowChanged(last)) {
        --last;
    }
    return RowBand{first, last};
}

namespace {

// The first and one past the last byte in which two lines differ; equal
// when the lines are.
std::pair<int, int> changedColumns(const std::uint8_t* now, const std::uint8_t* before) {
    // The scans below have no bounds check: they end only because this test has shown that some
    // byte differs.
    if (std::memcmp(now, before, kScreenWidth) == 0) {
        return {0, 0};
    }
    int first = 0;
    while (now[first] == before[first]) {
        ++first;
    }
    int end = kScreenWidth;
    while (now[end - 1] == before[end - 1]) {
        --end;
    }
    return {first, end};
}

}  // namespace

// Walks down the lines and either starts a rectangle or widens the last one, so the parts come out
// in top-to-bottom order without sharing lines. Identical pictures give no parts.
ChangedParts changedParts(std::span<const std::uint8_t, kPixelCount> now,
                          std::span<const std::uint8_t, kPixelCount> before) {
    ChangedParts changed;
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
        const auto [first, end] = changedColumns(now.data() + at, before.data() + at);
        if (first == end) {
            continue;
        }
        PictureRect* last = changed.count > 0 ? &changed.parts[changed.count - 1] : nullptr;
        if (last == nullptr ||
            (y - last->y1 >= ChangedParts::kJoinGap && changed.count < ChangedParts::kMaxParts)) {
            changed.parts[changed.count++] = PictureRect{first, end, y, y + 1};
            continue;
        }
        last->x0 = std::min(last->x0, first);
        last->x1 = std::max(last->x1, end);
        last->y1 = y + 1;
    }
    return changed;
}

ChangedParts wholePicture() {
    ChangedParts whole;
    whole.parts[0] = PictureRect{0, kScreenWidth, 0, kScreenHeight};
    whole.count = 1;
    return whole;
}

LineRange scaledSpan(int first, int end, int sourceLength, int areaLength) {
    const auto at = [&](int source) {
        return static_cast<int>(std::min<long long>(
            areaLength,
            (static_cast<long long>(source) * areaLength + sourceLength - 1) / sourceLength));
    };
    return LineRange{at(first), at(end)};
}

LineRange scaledLines(RowBand band, int areaH) {
    // The band includes its last row, while scaledSpan() takes an exclusive end.
    return scaledSpan(band.first, band.last + 1, kScreenHeight, areaH);
}

namespace {

// Four pixels of one colour at `out` (any alignment).
inline void store4(std::uint32_t* out, std::uint32_t colour) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_set1_epi32(static_cast<int>(colour)));
#else
    const std::uint64_t two = colour | static_cast<std::uint64_t>(colour) << 32;
    std::memcpy(out, &two, 8);
    std::memcpy(out + 2, &two, 8);
#endif
}

inline void store2(std::uint32_t* out, std::uint32_t colour) {
    const std::uint64_t two = colour | static_cast<std::uint64_t>(colour) << 32;
    std::memcpy(out, &two, 8);
}

}  // namespace

// Builds both horizontal tables: sourceColumn_ gives the source of each area column, for draw()'s
// narrower formats, and columnRun_ the number of area columns per source column, for widenLine().
// The runs add up to w; below 320 some are zero. A width that is no multiple of 320 leaves
// wholeScale_ at 0, the general path.
void PictureScaler::setArea(int w, int h) {
    w_ = w;
    h_ = h;
    wholeScale_ = w % kScreenWidth == 0 ? w / kScreenWidth : 0;
    sourceColumn_.resize(static_cast<std::size_t>(std::max(w, 0)));
    columnRun_.fill(0);
    for (int dx = 0; dx < w; ++dx) {
        int sx = dx * kScreenWidth / w;
        sourceColumn_[static_cast<std::size_t>(dx)] = sx;
        ++columnRun_[static_cast<std::size_t>(sx)];
    }
}

void PictureScaler::widenLine(const std::uint8_t* src,
                              const std::array<std::uint32_t, 256>& colours,
                              std::uint32_t* out) const {
    switch (wholeScale_) {
        case 1:
            for (int x = 0; x < kScreenWidth; ++x) {
                out[x] = colours[src[x]];
            }
            return;
        case 2:
            for (int x = 0; x < kScreenWidth; ++x) {
                store2(out + 2 * x, colours[src[x]]);
            }
            return;
        case 3: {
            // Four pixels a store, the fourth overwritten by the next store.
            for (int x = 0; x < kScreenWidth - 1; ++x) {
                store4(out + 3 * x, colours[src[x]]);
            }
            const std::uint32_t last = colours[src[kScreenWidth - 1]];
            // The last source pixel has just three places left, so a store of four would write
            // past the line.
            store2(out + 3 * (kScreenWidth - 1), last);
            out[3 * kScreenWidth - 1] = last;
            return;
        }
        case 4:
            for (int x = 0; x < kScreenWidth; ++x) {
                store4(out + 4 * x, colours[src[x]]);
            }
            return;
        default:
            break;
    }
    // Any other width: each run in stores of four pixels, the last of which
    // may reach into the next run, which is written after it; while a store
    // would pass the end of the line, one pixel at a time.
    std::uint32_t* const end = out + w_;
    int x = 0;
    for (; x < kScreenWidth; ++x) {
        const int run = columnRun_[static_cast<std::size_t>(x)];
        // The test uses the run rounded up to whole stores. At width 800 the runs alternate 3 and
        // 2: the final run of 2 would store 4 pixels with 2 left, so it goes to the loop below.
        // `out` and `x` carry over to that loop.
        if (out + ((run + 3) & ~3) > end) {
            break;
        }
        const std::uint32_t v = colours[src[x]];
        for (int n = 0; n < run; n += 4) {
            store4(out + n, v);
        }
        out += run;
    }
    for (; x < kScreenWidth; ++x) {
        const std::uint32_t v = colours[src[x]];
        for (int n = columnRun_[static_cast<std::size_t>(x)]; n > 0; --n) {
            *out++ = v;
        }
    }
}

// Draws the area lines [begin, end), which must lie within the height given to setArea(), as they
// are not checked. `colours` must already hold pixels in the target's format. Rows are also read
// back as the source of copies, so `area` must be readable.
void PictureScaler::draw(std::span<const std::uint8_t, kPixelCount> pixels,
                         const std::array<std::uint32_t, 256>& colours, std::uint8_t* area,
                         std::ptrdiff_t pitch, int bytesPerPixel, LineRange lines) const {
    if (w_ <= 0 || h_ <= 0) {
        return;
    }
    std::array<std::uint32_t, kScreenWidth> sourceRow{};
    // The first area line of the current source line: the later ones are
    // copies of it.
    const std::uint8_t* firstOfSource = nullptr;
    // Starting from no source line makes each call expand its first line afresh, even when the
    // range begins midway through a source line's copies.
    int currentSource = -1;
    const std::size_t rowBytes = static_cast<std::size_t>(w_) * bytesPerPixel;
    for (int dy = lines.begin; dy < lines.end; ++dy) {
        const int sy = dy * kScreenHeight / h_;
        std::uint8_t* row = area + static_cast<std::ptrdiff_t>(dy) * pitch;
        if (sy == currentSource) {
            std::memcpy(row, firstOfSource, rowBytes);
            continue;
        }
        const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(sy) * kScreenWidth;
        if (bytesPerPixel == 4) {
            // One palette lookup per source pixel, then widen.
            widenLine(src, colours, reinterpret_cast<std::uint32_t*>(row));
        } else {
            for (int x = 0; x < kScreenWidth; ++x) {
                sourceRow[static_cast<std::size_t>(x)] = colours[src[x]];
            }
            for (int dx = 0; dx < w_; ++dx) {
                std::uint32_t v = sourceRow[static_cast<std::size_t>(
                    sourceColumn_[static_cast<std::size_t>(dx)])];
                std::uint8_t* out = row + static_cast<std::ptrdiff_t>(dx) * bytesPerPixel;
                switch (bytesPerPixel) {
                    case 1:
                        out[0] = static_cast<std::uint8_t>(v);
                        break;
                    case 2: {
                        auto w16 = static_cast<std::uint16_t>(v);
                        std::memcpy(out, &w16, 2);
                        break;
                    }
                    default:
                        // Copies the first three bytes of the value as they lie in memory, so the
                        // byte order of the host matters to the table's layout.
                        std::memcpy(out, &v, 3);
                        break;
                }
            }
        }
        currentSource = sy;
        firstOfSource = row;
    }
}

namespace {

// 16.16 fixed point; the bounds below are in halves of its unit, so that
// the half pixel of the sample point stays whole.
constexpr std::int64_t kOne = 65536;
constexpr std::int64_t kHalfUnitsPerPixel = 2 * kOne;
// How far inside its source pixel every sample stays (2/65536): room for
// the server's rounding of the transformed point.
constexpr std::int64_t kMarginHalfUnits = 4;

// Plain division rounds towards zero, which would be wrong for negative bounds: -3 must give -2
// here, and -1 in ceilDiv2().
std::int64_t floorDiv2(std::int64_t v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}
std::int64_t ceilDiv2(std::int64_t v) {
    return -floorDiv2(-v);
}

// Splits [0, destLength) into the fewest pieces under `scale`.
std::vector<ScalePiece> piecesFor(std::int64_t scale, int sourceLength, int destLength) {
    std::vector<ScalePiece> pieces;
    // Bounds on 2 * offset for the current piece.
    std::int64_t lo = 0, hi = 0;
    int begin = 0;
    auto close = [&](int end) {
        // The middle of the offsets that keep every sample of the piece inside.
        const std::int64_t offset = floorDiv2(ceilDiv2(lo) + floorDiv2(hi));
        pieces.push_back(ScalePiece{begin, end, static_cast<std::int32_t>(offset)});
    };
    for (int i = 0; i < destLength; ++i) {
        const std::int64_t source = static_cast<std::int64_t>(i) * sourceLength / destLength;
        // Twice the scaled centre of destination pixel i, since 2 * (i + 1/2) = 2i + 1. Adding 2 *
        // offset must land inside source pixel `source`, less the margin; solved for 2 * offset,
        // that gives `low` and `high`, both inclusive, hence the extra -1.
        const std::int64_t at = scale * (2 * static_cast<std::int64_t>(i) + 1);
        const std::int64_t low = source * kHalfUnitsPerPixel + kMarginHalfUnits - at;
        const std::int64_t high = (source + 1) * kHalfUnitsPerPixel - kMarginHalfUnits - 1 - at;
        if (i == begin) {
            lo = low;
            hi = high;
            continue;
        }
        const std::int64_t nlo = std::max(lo, low), nhi = std::min(hi, high);
        // No whole offset suits both the piece so far and pixel i, so the piece ends before i,
        // with the bounds it had without it. Extending each piece as far as possible is what keeps
        // their number lowest.
        if (ceilDiv2(nlo) > floorDiv2(nhi)) {
            close(i);
            begin = i;
            lo = low;
            hi = high;
        } else {
            lo = nlo;
            hi = nhi;
        }
    }
    if (destLength > 0) {
        close(destLength);
    }
    return pieces;
}

}  // namespace

// For 320 to 640 the nearest scale is 32768, half a source pixel per step; the bounds on 2 *
// offset settle at -32764 to 32763, and one piece with offset -1 covers the axis. Lengths of zero
// or less return no pieces.
AxisScale exactAxisScale(int sourceLength, int destLength) {
    AxisScale best;
    if (destLength <= 0 || sourceLength <= 0) {
        return best;
    }
    const std::int64_t nearest = (sourceLength * kOne + destLength / 2) / destLength;
    // A scale a unit or two off the nearest may drift less over the axis.
    for (std::int64_t change : {0, -1, 1, -2, 2}) {
        const std::int64_t scale = nearest + change;
        std::vector<ScalePiece> pieces = piecesFor(scale, sourceLength, destLength);
        // Only a strictly smaller count replaces the best, so on a tie the earlier candidate
        // stays, the nearest scale first of all.
        if (best.pieces.empty() || pieces.size() < best.pieces.size()) {
            best.scale = static_cast<std::int32_t>(scale);
            best.pieces = std::move(pieces);
        }
    }
    return best;
}

}  // namespace cinaro

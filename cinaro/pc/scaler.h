// Nearest-neighbour scaling of the 320x200 picture into the largest 4:3
// area of a window, and what the ways of presenting it share: the palette
// as pixel values, the area, the band of lines and the parts a change
// touches, the scaled lines drawn by the program, and the fixed-point
// transforms under which an X server samples the same source pixel for
// every window pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/fli.h"

namespace cinaro {

// The DAC's 256 entries as pixel values of the window: `pack` makes one
// from 8-bit red, green and blue.
template <typename Pack>
void mapPalette(const std::array<std::uint8_t, 768>& levels, std::array<std::uint32_t, 256>& out,
                Pack pack) {
    for (std::size_t i = 0; i < 256; ++i)
        out[i] = pack(expandDacLevel(levels[3 * i]), expandDacLevel(levels[3 * i + 1]),
                      expandDacLevel(levels[3 * i + 2]));
}

// Where the picture goes in a window: the largest 4:3 rectangle that fits,
// centred; the rest is black.
struct PictureArea {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PictureArea&) const = default;
};
PictureArea fitPicture(int windowW, int windowH);

// Source lines [first, last] of the picture.
struct RowBand {
    int first = 0, last = 0;
    bool operator==(const RowBand&) const = default;
};
// The lines in which `now` and `before` differ, from the first to the last
// of them; none when the pictures are equal.
std::optional<RowBand> changedRows(std::span<const std::uint8_t, kPixelCount> now,
                                   std::span<const std::uint8_t, kPixelCount> before);

// A rectangle of the picture: columns [x0, x1) of lines [y0, y1).
struct PictureRect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool operator==(const PictureRect&) const = default;
};
// The parts in which two pictures differ: the runs of changed lines, each
// from the first to the last changed column of its lines. Runs fewer than
// kJoinGap unchanged lines apart are one part: each part costs a host a
// request or two, a few unchanged lines cost less. Past kMaxParts runs the
// last part grows to take in the rest.
struct ChangedParts {
    static constexpr int kJoinGap = 8;
    static constexpr std::size_t kMaxParts = 16;
    std::array<PictureRect, kMaxParts> parts{};
    std::size_t count = 0;
    std::span<const PictureRect> rects() const { return {parts.data(), count}; }
};
ChangedParts changedParts(std::span<const std::uint8_t, kPixelCount> now,
                          std::span<const std::uint8_t, kPixelCount> before);
// The whole picture as one part.
ChangedParts wholePicture();

// Area lines [begin, end) of an area `areaH` lines high whose nearest
// source line (line * 200 / areaH) lies in `band`.
struct LineRange {
    int begin = 0, end = 0;
    bool operator==(const LineRange&) const = default;
};
LineRange scaledLines(RowBand band, int areaH);
// Area pixels [begin, end) of an axis `areaLength` long whose nearest
// source pixel (i * sourceLength / areaLength) lies in [first, end).
LineRange scaledSpan(int first, int end, int sourceLength, int areaLength);

// Draws scaled picture lines: window pixel (dx, dy) of an area w x h shows
// source pixel (dx * 320 / w, dy * 200 / h).
class PictureScaler {
  public:
    // Prepares for an area `w` x `h` (both at least 1).
    void setArea(int w, int h);
    // Writes area lines `lines` into the area whose top left pixel is at
    // `area`, `pitch` bytes a line, `bytesPerPixel` (1 to 4) bytes a pixel in
    // the host's byte order, each pixel the `colours` entry of its source
    // pixel.
    void draw(std::span<const std::uint8_t, kPixelCount> pixels,
              const std::array<std::uint32_t, 256>& colours, std::uint8_t* area,
              std::ptrdiff_t pitch, int bytesPerPixel, LineRange lines) const;

  private:
    // Widens one source line of 4-byte colours into `out`, w_ pixels.
    void widenLine(const std::uint8_t* src, const std::array<std::uint32_t, 256>& colours,
                   std::uint32_t* out) const;

    int w_ = 0, h_ = 0;
    // w_ / 320 when that is whole, else 0.
    int wholeScale_ = 0;
    std::vector<int> sourceColumn_;
    // Area pixels that each source column covers.
    std::array<int, kScreenWidth> columnRun_{};
};

// The transform of one axis in 16.16 fixed point, as a picture transform of
// the X rendering extension takes it: window pixel i (counted from the
// area's edge) samples the source at scale * (i + 1/2) + offset, the offset
// of the piece that holds i. With the scale rounded to 16 bits of fraction
// the sample drifts along the axis; each piece is as long as the drift
// allows while every sample stays at least 2/65536 inside the source pixel
// i * sourceLength / destLength, so rounding in the server changes nothing.
struct ScalePiece {
    int begin = 0, end = 0;
    std::int32_t offset = 0;
};
struct AxisScale {
    std::int32_t scale = 0;
    std::vector<ScalePiece> pieces;
};
AxisScale exactAxisScale(int sourceLength, int destLength);

}  // namespace cinaro

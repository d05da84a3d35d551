// The in-memory animation that every container reads into and writes from:
// picture size, frames of 8-bit palette indices, a palette per frame at the
// file's own level precision, each frame's delay in the file's own unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flitool::model {

// How many bits a palette level has. FLI stores the DAC's 6-bit levels
// (0-63), FLC and the picture formats 8-bit levels (0-255).
enum class PaletteLevels : std::uint8_t { Dac6, Full8 };

// What a frame's `delay` counts: ticks of the player's tick service
// (FLI's `speed`) or milliseconds (FLC's `speed`, and pictures).
enum class DelayUnit : std::uint8_t { Ticks, Milliseconds };

// The shape of one pixel as shown, width:height. 320x200 FLI pictures are
// shown at 4:3, so each pixel is 5 wide to 6 tall.
struct PixelAspect {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const PixelAspect&, const PixelAspect&) = default;
};

// 256 entries of red, green and blue, in the animation's PaletteLevels.
using Palette = std::array<std::uint8_t, 768>;

struct Frame {
    // width * height indices, top line first.
    std::vector<std::uint8_t> pixels;
    // The colours this frame is shown in.
    Palette palette{};
    // Time from this frame to the next, in the animation's DelayUnit.
    std::uint32_t delay = 0;
};

struct Animation {
    int width = 0;
    int height = 0;
    PaletteLevels levels = PaletteLevels::Full8;
    DelayUnit delayUnit = DelayUnit::Milliseconds;
    PixelAspect aspect;
    // Frames 1 to N only. When `ringFrame` is set the file closes with a
    // frame that turns frame N back into frame 1; a reader drops it and a
    // writer makes it anew from frames N and 1.
    bool ringFrame = false;
    std::vector<Frame> frames;
};

// A length of time as an exact fraction of a second.
struct Seconds {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
};

// The pixel shape of FLI's 320x200 pictures.
inline constexpr PixelAspect kFliPixelAspect{5, 6};

// The pixel shape from FLC's aspect fields: a block of dx x dy pixels looks
// square, so a pixel is dy wide to dx tall. A 0 in either field is unknown,
// taken as square. The result is in lowest terms.
PixelAspect flcPixelAspect(std::uint16_t aspectDx, std::uint16_t aspectDy);

// One palette level shown at 8 bits: 6-bit levels as the DAC shows them,
// ((v & 63) * 255 + 31) / 63; 8-bit levels as they are.
std::uint8_t displayLevel(PaletteLevels levels, std::uint8_t level);

// The frame's palette at 8-bit levels.
Palette displayPalette(const Animation& animation, const Frame& frame);

// `delay` units as an exact fraction of a second. A tick lasts the tick
// service's divisor over the timer's input clock.
Seconds delaySeconds(DelayUnit unit, std::uint32_t delay);

// Empty when the animation is consistent: a size of at least 1x1, at least
// one frame, each frame of width * height pixels, 6-bit palettes within
// 0-63 and a pixel aspect with no zero. Otherwise what is wrong, as a
// phrase such as "frame 3 has 10 pixels, not 64000".
std::string checkAnimation(const Animation& animation);

// The same checks for writers that take frames one at a time: the size and
// the pixel aspect of `header` (its `frames` not looked at), and frame
// `number` (from 1) of an animation of `header`'s kind.
std::string checkShape(const Animation& header);
std::string checkFrame(const Animation& header, const Frame& frame, std::size_t number);

}  // namespace flitool::model

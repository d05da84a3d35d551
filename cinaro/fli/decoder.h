// The frame decoder: applies one FLI frame held in memory to a Screen.
// Reads never leave the frame's bytes, writes never leave the 64000 pixels
// and the 768-byte palette, whatever the frame holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cinaro/fli/fli.h"

namespace cinaro {

struct Screen {
    std::uint8_t reserved[4] = {};
    std::uint16_t width = kScreenWidth;
    std::uint16_t height = kScreenHeight;
    std::uint16_t bytesPerLine = kScreenWidth;
    std::span<std::uint8_t> pixels;   // 200 lines of 320 bytes
    std::span<std::uint8_t> palette;  // 256 entries of red, green, blue, 0-63
};

// A picture and a palette of their own, zeroed, with the Screen that points
// into them; not copyable, since the Screen would point into the original.
struct ScreenBuffers {
    ScreenBuffers() {
        screen.pixels = pixels;
        screen.palette = palette;
    }
    ScreenBuffers(const ScreenBuffers&) = delete;
    ScreenBuffers& operator=(const ScreenBuffers&) = delete;

    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kPixelCount);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(kPaletteBytes);
    Screen screen;
};

// Hears of every palette change a frame makes, in payload order, before the
// memory palette takes it: the player hands them on to the DAC.
class PaletteSink {
  public:
    // `levels` holds red, green, blue for entries `firstEntry`, `firstEntry`
    // + 1, ... in turn (whole entries only). The entry number is not reduced
    // to 0-255: a packet's skips and counts may carry it past 255.
    virtual void colours(std::uint32_t firstEntry, std::span<const std::uint8_t> levels) = 0;

  protected:
    ~PaletteSink() = default;
};

// `frame` is the whole frame as read, its 16-byte header first. The palette
// changes of FLI_COLOR chunks go to `sink` (when given) before the memory
// palette.
void decodeFrame(Screen& screen, std::span<const std::uint8_t> frame, PaletteSink* sink);

// The packets of a FLI_COLOR payload, one call of the sink per packet; an
// entry cut off by the end of the payload is not sent, and ends the walk.
void decodeColorToSink(std::span<const std::uint8_t> payload, PaletteSink& sink);
void decodeColorToPalette(std::span<const std::uint8_t> payload, std::span<std::uint8_t> palette);
void decodeLc(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels);
void decodeBrun(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                std::uint16_t lineCount);
void copyWords(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
               std::uint16_t wordCount);
void decodeBlack(Screen& screen);
void clearBytes(std::span<std::uint8_t> destination, std::int32_t byteCount);
void fillWords(std::uint16_t value, std::span<std::uint8_t> destination, std::uint16_t wordCount);

// The packet loops use masked vector moves where the processor has them;
// false forces the portable loops, which give the same pixels (the tests run
// both). Returns whether the masked moves are in use after the call.
bool useMaskedMoves(bool on);

}  // namespace cinaro

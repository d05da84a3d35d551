// The frame decoder: applies one FLI frame held in memory to a Screen.
// Reads never leave the frame's bytes, writes never leave the 64000 pixels
// and the 768-byte palette, whatever the frame holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/vga.h"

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

// `frame` is the whole frame as read, its 16-byte header first. With
// `display` set the decoder waits for one vertical retrace before anything
// is decoded and sends FLI_COLOR chunks to the DAC before the memory palette.
// `vga` may be null only when `display` is clear.
void decodeFrame(Screen& screen, std::span<const std::uint8_t> frame, bool display, VgaPorts* vga);

void decodeColorToPalette(std::span<const std::uint8_t> payload, std::span<std::uint8_t> palette);
void decodeLc(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels);
void decodeBrun(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                std::uint16_t lineCount);
void copyWords(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
               std::uint16_t wordCount);
void decodeBlack(Screen& screen);
void clearBytes(std::span<std::uint8_t> destination, std::int32_t byteCount);
void fillWords(std::uint16_t value, std::span<std::uint8_t> destination, std::uint16_t wordCount);

}  // namespace cinaro

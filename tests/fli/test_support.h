// Shared pieces of the decoder tests: a recording palette sink and a screen whose
// buffers are exactly 64000 and 768 bytes, so that AddressSanitizer sees any
// step outside them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cinaro/fli/decoder.h"

namespace cinaro::testing {

// A heap block of exactly the bytes given: no spare capacity behind it.
class ExactBytes {
  public:
    explicit ExactBytes(const std::vector<std::uint8_t>& bytes)
        : size_(bytes.size()), data_(new std::uint8_t[bytes.size() ? bytes.size() : 1]) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

  private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// One call of the sink: the first entry and its levels.
struct ColourWrite {
    std::uint32_t firstEntry;
    std::vector<std::uint8_t> levels;
    friend bool operator==(const ColourWrite&, const ColourWrite&) = default;
};

class RecordingSink final : public cinaro::PaletteSink {
  public:
    std::vector<ColourWrite> writes;
    // The memory palette as it stood at the first call, if watched.
    std::span<const std::uint8_t> watchedPalette;
    std::vector<std::uint8_t> paletteAtFirstWrite;

    void colours(std::uint32_t firstEntry, std::span<const std::uint8_t> levels) override {
        if (writes.empty())
            paletteAtFirstWrite.assign(watchedPalette.begin(), watchedPalette.end());
        writes.push_back({firstEntry, {levels.begin(), levels.end()}});
    }
};

struct Canvas {
    static constexpr std::uint8_t kOldPixel = 0xEE;
    static constexpr std::uint8_t kOldLevel = 0x2A;

    std::unique_ptr<std::uint8_t[]> pixelStore{new std::uint8_t[cinaro::kPixelCount]};
    std::unique_ptr<std::uint8_t[]> paletteStore{new std::uint8_t[cinaro::kPaletteBytes]};
    cinaro::Screen screen;

    Canvas() {
        std::fill_n(pixelStore.get(), cinaro::kPixelCount, kOldPixel);
        std::fill_n(paletteStore.get(), cinaro::kPaletteBytes, kOldLevel);
        screen.pixels = {pixelStore.get(), cinaro::kPixelCount};
        screen.palette = {paletteStore.get(), cinaro::kPaletteBytes};
    }
    std::vector<std::uint8_t> pixels() const {
        return {screen.pixels.begin(), screen.pixels.end()};
    }
    std::vector<std::uint8_t> palette() const {
        return {screen.palette.begin(), screen.palette.end()};
    }

    void decode(const std::vector<std::uint8_t>& frame, cinaro::PaletteSink* sink = nullptr) {
        ExactBytes exact(frame);
        cinaro::decodeFrame(screen, exact.span(), sink);
    }
};

// Runs `body` once with the packet loops' masked vector moves, where the
// processor has them, and once with the portable loops, which must give the
// same pixels. The decoder is left on the masked moves again.
template <class Body>
void onEachMovesPath(Body body) {
    for (const bool masked : {true, false}) {
        if (cinaro::useMaskedMoves(masked) != masked)
            continue;
        SCOPED_TRACE(masked ? "masked moves" : "portable moves");
        body();
    }
    cinaro::useMaskedMoves(true);
}

}  // namespace cinaro::testing

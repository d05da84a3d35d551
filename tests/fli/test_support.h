// Shared pieces of the decoder tests: a recording VGA and a screen whose
// buffers are exactly 64000 and 768 bytes, so that AddressSanitizer sees any
// step outside them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/pc/vga.h"

namespace fli_test {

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

struct PortWrite {
    enum class Port { Index, Data } port;
    std::uint8_t value;
    friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

class RecordingVga : public cinaro::VgaPorts {
  public:
    // Status reads that report no retrace before one reports it.
    int readsBeforeRetrace = 0;
    int statusReads = 0;
    std::vector<PortWrite> writes;
    // The memory palette as it stood at the first port write, if watched.
    std::span<const std::uint8_t> watchedPalette;
    std::vector<std::uint8_t> paletteAtFirstWrite;
    // Port writes made before the retrace was seen.
    int writesBeforeRetrace = 0;

    void writeDacIndex(std::uint8_t index) override { record(PortWrite::Port::Index, index); }
    void writeDacData(std::uint8_t level) override { record(PortWrite::Port::Data, level); }
    std::uint8_t readInputStatus() override {
        ++statusReads;
        if (statusReads > readsBeforeRetrace) {
            retraceSeen_ = true;
            return cinaro::kRetraceBit | 0x01;
        }
        // Other bits set, so that only bit 3 can end the wait.
        return 0xF7;
    }

  private:
    void record(PortWrite::Port port, std::uint8_t value) {
        if (writes.empty())
            paletteAtFirstWrite.assign(watchedPalette.begin(), watchedPalette.end());
        if (!retraceSeen_)
            ++writesBeforeRetrace;
        writes.push_back({port, value});
    }
    bool retraceSeen_ = false;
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

    void decode(const std::vector<std::uint8_t>& frame, bool display = false,
                cinaro::VgaPorts* vga = nullptr) {
        ExactBytes exact(frame);
        cinaro::decodeFrame(screen, exact.span(), display, vga);
    }
};

}  // namespace fli_test

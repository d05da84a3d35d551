// Feeds any bytes to decodeFrame as one frame, as the player hands it over,
// and checks what the decoder must keep whatever it is given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/inspect.h"

namespace {

// Checks that DAC writes come as an index and three levels.
class CheckingVga final : public cinaro::VgaPorts {
  public:
    void writeDacIndex(std::uint8_t) override {
        if (pendingLevels_ != 0)
            std::abort();
        pendingLevels_ = 3;
    }
    void writeDacData(std::uint8_t) override {
        if (pendingLevels_ == 0)
            std::abort();
        --pendingLevels_;
    }
    std::uint8_t readInputStatus() override { return (++reads_ & 1) ? 0 : cinaro::kRetraceBit; }
    bool idle() const { return pendingLevels_ == 0; }

  private:
    int pendingLevels_ = 0;
    unsigned reads_ = 0;
};

struct Buffers {
    // Exactly sized heap blocks, so that AddressSanitizer sees any step past them.
    std::unique_ptr<std::uint8_t[]> pixels{new std::uint8_t[cinaro::kPixelCount]};
    std::unique_ptr<std::uint8_t[]> palette{new std::uint8_t[cinaro::kPaletteBytes]};
    cinaro::Screen screen;
    Buffers() {
        screen.pixels = {pixels.get(), cinaro::kPixelCount};
        screen.palette = {palette.get(), cinaro::kPaletteBytes};
    }
    void reset(const std::uint8_t* picture) {
        std::memcpy(pixels.get(), picture, cinaro::kPixelCount);
        std::memset(palette.get(), 0x15, cinaro::kPaletteBytes);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Buffers played;
    static Buffers inspected;
    static const auto picture = [] {
        auto p = std::make_unique<std::uint8_t[]>(cinaro::kPixelCount);
        for (std::size_t i = 0; i < cinaro::kPixelCount; ++i)
            p[i] = static_cast<std::uint8_t>(i * 31);
        return p;
    }();
    const std::span<const std::uint8_t> frame(data, size);

    played.reset(picture.get());
    CheckingVga vga;
    cinaro::decodeFrame(played.screen, frame, true, &vga);
    if (!vga.idle())
        std::abort();

    // The inspector walks the same frame through the same code; the picture
    // it leaves must be the player's.
    inspected.reset(picture.get());
    cinaro::inspectFrame(frame, inspected.screen);
    if (std::memcmp(played.pixels.get(), inspected.pixels.get(), cinaro::kPixelCount) != 0)
        std::abort();
    if (std::memcmp(played.palette.get(), inspected.palette.get(), cinaro::kPaletteBytes) != 0)
        std::abort();
    return 0;
}

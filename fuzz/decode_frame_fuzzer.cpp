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

// Checks that palette changes come as whole entries, each level of which is
// read (so that AddressSanitizer sees a span reaching outside the frame).
class CheckingSink final : public cinaro::PaletteSink {
  public:
    void colours(std::uint32_t, std::span<const std::uint8_t> levels) override {
        if (levels.empty() || levels.size() % 3 != 0)
            std::abort();
        for (std::uint8_t v : levels)
            sum_ += v;
    }

  private:
    unsigned sum_ = 0;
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
    CheckingSink sink;
    cinaro::decodeFrame(played.screen, frame, &sink);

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

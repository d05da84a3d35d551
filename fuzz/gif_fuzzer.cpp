// Feeds any bytes to the GIF reader and its frame composition as
// `flitool make` uses them, and checks what every frame must keep.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tools/flitool/encoder.h"
#include "tools/flitool/image_input.h"

namespace {

void compose(std::span<const std::uint8_t> bytes) {
    std::string error;
    std::size_t frames = 0;
    std::size_t counted = 0;
    const bool ok = flitool::composeGif(
        bytes,
        [&](const flitool::Picture& picture, std::uint16_t) {
            if (picture.pixels.size() != cinaro::kPixelCount)
                std::abort();
            for (std::uint8_t level : picture.palette)
                if (level > 63)
                    std::abort();
            ++frames;
        },
        error, flitool::kMaxFrames, [&](std::size_t n) { counted = n; });
    // A failure says why; a success shows every frame it counted.
    if (!ok && error.empty())
        std::abort();
    if (ok && frames != counted)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    compose(bytes);
    // Most screens are refused at once; the same bytes with the player's
    // screen reach the images and their composition.
    if (size >= 10) {
        std::vector<std::uint8_t> screen(data, data + size);
        screen[6] = 320 & 0xFF;
        screen[7] = 320 >> 8;
        screen[8] = 200;
        screen[9] = 0;
        compose(screen);
    }
    return 0;
}

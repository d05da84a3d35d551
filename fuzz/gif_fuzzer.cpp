// Feeds any bytes to the GIF reader and both frame compositions of
// `flitool make`, the 320x200 one for FLI files and the one of any size for
// FLC files; checks what every frame must keep, and that the two show the
// same frames on a 320x200 screen.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/flc.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/gif/flc_gif_input.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/palettes/colour_indexer.h"

namespace {

// A screen up to the 8192x8192 cap takes up to 576 MiB to compose (two
// canvases of 32-bit colours and the picture); larger runs would slow the
// fuzzer down without reaching other code.
constexpr std::size_t kMaxFuzzPixels = std::size_t{1} << 20;

// One number a frame for the colours its pixels show at 6 bits, so that
// the two compositions can be compared without keeping their frames.
std::uint64_t frameHash(const std::vector<std::uint8_t>& pixels, const std::uint8_t* palette,
                        bool eightBit) {
    std::uint64_t h = 0xcbf29ce484222325u;  // 64-bit FNV-1a
    for (std::uint8_t p : pixels) {
        const std::uint8_t* c = palette + 3 * p;
        const std::uint32_t colour =
            eightBit ? flitool::packColour6(flitool::level8To6(c[0]), flitool::level8To6(c[1]),
                                            flitool::level8To6(c[2]))
                     : flitool::packColour6(c[0], c[1], c[2]);
        h = (h ^ colour) * 0x100000001b3u;
    }
    return h;
}

struct Composed {
    bool ok = false;
    std::string error;
    std::vector<std::uint64_t> frames;
};

Composed composeForFli(std::span<const std::uint8_t> bytes) {
    Composed r;
    std::size_t counted = 0;
    r.ok = flitool::composeGif(
        bytes,
        [&](const flitool::Picture& picture, std::uint16_t) {
            if (picture.pixels.size() != cinaro::kPixelCount)
                std::abort();
            for (std::uint8_t level : picture.palette)
                if (level > 63)
                    std::abort();
            r.frames.push_back(frameHash(picture.pixels, picture.palette.data(), false));
        },
        r.error, flitool::kMaxFrames, [&](std::size_t n) { counted = n; });
    // A failure says why; a success shows every frame it counted.
    if (!r.ok && r.error.empty())
        std::abort();
    if (r.ok && r.frames.size() != counted)
        std::abort();
    return r;
}

Composed composeForFlc(std::span<const std::uint8_t> bytes) {
    Composed r;
    int width = 0;
    int height = 0;
    r.ok = flitool::composeGifAnySize(
        bytes,
        [&](const cinaro::FlcPicture& picture, std::uint16_t) {
            if (width == 0) {
                width = picture.width;
                height = picture.height;
            }
            // Every frame has the screen's size, inside the cap.
            if (picture.width != width || picture.height != height || width < 1 || height < 1 ||
                width > cinaro::kFlcMaxSide || height > cinaro::kFlcMaxSide ||
                picture.pixels.size() != static_cast<std::size_t>(width) * height)
                std::abort();
            r.frames.push_back(frameHash(picture.pixels, picture.palette.data(), true));
        },
        r.error);
    if (!r.ok && r.error.empty())
        std::abort();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    composeForFli(bytes);
    if (size >= 10) {
        const std::size_t width = data[6] | (std::size_t{data[7]} << 8);
        const std::size_t height = data[8] | (std::size_t{data[9]} << 8);
        const std::size_t pixels = width * height;
        if (pixels <= kMaxFuzzPixels)
            composeForFlc(bytes);
    } else {
        composeForFlc(bytes);
    }
    if (size < 10)
        return 0;
    // Most screens are refused by the FLI path at once; the same bytes with
    // the player's screen reach the images and their composition, where
    // both paths must show the same frames.
    std::vector<std::uint8_t> screen(data, data + size);
    screen[6] = 320 & 0xFF;
    screen[7] = 320 >> 8;
    screen[8] = 200;
    screen[9] = 0;
    const Composed fli = composeForFli(screen);
    const Composed flc = composeForFlc(screen);
    // The frames both made are the same, in the same order.
    const std::size_t common = std::min(fli.frames.size(), flc.frames.size());
    for (std::size_t n = 0; n < common; ++n)
        if (fli.frames[n] != flc.frames[n])
            std::abort();
    if (fli.ok && flc.ok && fli.frames.size() != flc.frames.size())
        std::abort();
    // Where only one succeeds it is for a limit the other does not have:
    // the FLI path's frame count, the FLC path's 256 colours at 8 bits
    // (where the FLI path counts them at 6).
    if (fli.ok && !flc.ok && flc.error.find("more than 256 colours") == std::string::npos)
        std::abort();
    if (flc.ok && !fli.ok && fli.error.find("more than") == std::string::npos)
        std::abort();
    return 0;
}

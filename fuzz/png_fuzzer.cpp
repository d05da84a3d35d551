// Feeds any bytes to both PNG input paths of `flitool make`, the 320x200 one
// for FLI files and the one of any size for FLC files, checks what a picture
// read from each must keep, and that the two agree on a 320x200 picture.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "cinaro/fli/flc.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/palettes/colour_indexer.h"
#include "tools/flitool/pictures/png_reader.h"

namespace {

// Pictures up to the 8192x8192 cap take up to 256 MiB as they are decoded;
// larger runs would slow the fuzzer down without reaching other code.
constexpr unsigned long kMaxFuzzPixels = 1ul << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // One indexer across inputs, as across the pictures of one `make`.
    static flitool::ColourIndexer indexer;
    flitool::Picture picture;
    std::string error;
    std::string warning;
    const bool ok = flitool::readPng(bytes, indexer, picture, error, &warning);
    if (ok != error.empty())
        std::abort();
    if (ok) {
        if (picture.pixels.size() != cinaro::kPixelCount)
            std::abort();
        for (std::uint8_t level : picture.palette)
            if (level > 63)
                std::abort();
    }

    const auto declared = flitool::pngDeclaredSize(bytes);
    if (declared && declared->width <= cinaro::kFlcMaxSide &&
        declared->height <= cinaro::kFlcMaxSide &&
        declared->width * declared->height > kMaxFuzzPixels)
        return 0;
    cinaro::FlcPicture any;
    std::string anyError;
    std::string anyWarning;
    const bool anyOk = flitool::readPngAnySize(bytes, any, anyError, &anyWarning);
    if (anyOk != anyError.empty())
        std::abort();
    if (!anyOk && !anyWarning.empty())
        std::abort();
    if (anyOk) {
        if (any.width < 1 || any.height < 1 || any.width > cinaro::kFlcMaxSide ||
            any.height > cinaro::kFlcMaxSide ||
            any.pixels.size() != static_cast<std::size_t>(any.width) * any.height)
            std::abort();
    }
    if (!ok || !anyOk || any.width != cinaro::kScreenWidth || any.height != cinaro::kScreenHeight) {
        // A 320x200 picture the FLI path reads, the FLC path reads too, unless
        // its 8-bit colours are more than 256 (the FLI path counts them at 6
        // bits); and the other way round.
        if (ok && !anyOk && anyError != "has more than 256 colours")
            std::abort();
        if (anyOk && any.width == cinaro::kScreenWidth && any.height == cinaro::kScreenHeight &&
            !ok)
            std::abort();
        return 0;
    }
    // Both show every pixel in the same colour, the FLI path at 6 bits.
    if (warning != anyWarning)
        std::abort();
    for (std::size_t i = 0; i < cinaro::kPixelCount; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            if (picture.palette[3 * picture.pixels[i] + c] !=
                flitool::level8To6(any.palette[3 * any.pixels[i] + c]))
                std::abort();
    return 0;
}

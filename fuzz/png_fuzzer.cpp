// Feeds any bytes to the PNG input path of `flitool make` and checks what a
// picture read from it must keep.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tools/flitool/encoder.h"
#include "tools/flitool/image_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One indexer across inputs, as across the pictures of one `make`.
    static flitool::ColourIndexer indexer;
    flitool::Picture picture;
    std::string error;
    std::string warning;
    const bool ok = flitool::readPng(std::span<const std::uint8_t>(data, size), indexer, picture,
                                     error, &warning);
    if (ok != error.empty())
        std::abort();
    if (ok) {
        if (picture.pixels.size() != cinaro::kPixelCount)
            std::abort();
        for (std::uint8_t level : picture.palette)
            if (level > 63)
                std::abort();
    }
    return 0;
}

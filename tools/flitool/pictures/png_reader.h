// The PNG pictures that `flitool make` takes, 320x200 for a FLI or of any
// size for a FLC, and the bytes of a picture file, PNG or GIF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/flc.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/palettes/colour_indexer.h"

namespace flitool {

enum class ImageFormat { Png, Gif, Unknown };
ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

// A 320x200 PNG: palette images (bit depths 1-8) keep their indices and
// palette; grey images of 1-8 bits take the grey level as index with a grey
// palette; any other image may hold at most 256 distinct colours (after the
// levels are cut to 6 bits; alpha is ignored), which `indexer` numbers.
// Returns false with `error` set, a phrase about the picture.
// A palette image whose pixels use indices past its palette is read with
// those entries black and a `warning` that names the highest such index.
inline constexpr const char* kTooManyColours = "has more than 256 colours";
bool readPng(std::span<const std::uint8_t> bytes, ColourIndexer& indexer, Picture& picture,
             std::string& error, std::string* warning = nullptr);

// The most of a PNG file that `flitool make` reads: far more than any
// 320x200 picture needs (its pixels are at most 512,200 bytes before
// compression), so that only a file that is mostly something else is refused.
inline constexpr std::size_t kMaxPngFileBytes = std::size_t{16} << 20;

// The bytes of one input picture, read only when the file is regular and no
// longer than its format's cap (`maxPngBytes` for a PNG, kMaxGifFileBytes
// for a GIF); `format` from its first bytes.
std::optional<std::vector<std::uint8_t>> readPictureFile(const std::string& path,
                                                         std::size_t maxPngBytes,
                                                         ImageFormat& format, std::string& error);

// The most of a GIF file that `flitool make` reads. A GIF's length is not
// bounded by its screen; this holds over 2,700 full 320x200 images coded at
// the worst rate (12 bits a pixel, about 97 kB each).
inline constexpr std::size_t kMaxGifFileBytes = std::size_t{256} << 20;

// A PNG of any size up to FLC's cap, for FLC files: palette images keep
// their indices and 8-bit palette; grey images take the grey level as
// index; any other image may hold at most 256 distinct colours, numbered in
// the order of their first pixel. Returns false with `error` set; a size
// over the cap is refused from the header, before anything is decoded.
// Indices past a short palette get the same `warning` as in readPng.
bool readPngAnySize(std::span<const std::uint8_t> bytes, cinaro::FlcPicture& picture,
                    std::string& error, std::string* warning = nullptr);

struct PngSize {
    unsigned long width = 0;
    unsigned long height = 0;
};

// The size a PNG's header declares, read without decoding anything;
// nothing when the bytes do not start with a PNG signature and IHDR.
std::optional<PngSize> pngDeclaredSize(std::span<const std::uint8_t> bytes);

}  // namespace flitool

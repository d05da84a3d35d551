// GIF files as flitool reads and writes them: the logical screen, the colour
// tables, and each image with the graphic control that goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flitool {

// What a viewer does with an image's area before it draws the next image.
enum class GifDisposal : std::uint8_t {
    Unspecified = 0,
    Keep = 1,
    RestoreBackground = 2,
    RestorePrevious = 3,
};

struct GifImage {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> localTable;  // red, green, blue triples; empty: the global table
    std::vector<std::uint8_t> indices;     // width x height, top row first
    GifDisposal disposal = GifDisposal::Unspecified;
    int transparentIndex = -1;
    std::uint16_t delayCs = 0;  // hundredths of a second
};

struct GifFile {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> globalTable;  // red, green, blue triples; may be empty
    std::uint8_t backgroundIndex = 0;
    int loopCount = -1;  // from the NETSCAPE2.0 extension, 0 = forever; -1: none
    std::vector<GifImage> images;
};

// Reads a GIF87a or GIF89a file; interlaced images come out in row order.
// Returns false with `error` set, a plain phrase, when the file is broken.
bool parseGif(std::span<const std::uint8_t> bytes, GifFile& gif, std::string& error);

// Writes a GIF89a file one image at a time. Colour tables are padded with
// black to the next power of two (at least 2 entries).
class GifWriter {
public:
    GifWriter(std::uint16_t width, std::uint16_t height, std::span<const std::uint8_t> globalTable,
              int loopCount);
    void addImage(const GifImage& image);
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t globalEntries_ = 0;
};

}  // namespace flitool

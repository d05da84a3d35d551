// The palettes of pictures made of free colours (truecolour PNGs, GIF frames
// whose colour tables differ), numbered so that a series changes as few
// indices as it can.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cinaro/fli/fli.h"
#include "tools/flitool/containers/fli/encoder.h"

namespace flitool {

// Gives pictures made of free colours (truecolour PNGs, GIF frames whose
// colour tables differ) their palettes. A colour keeps the index it had in
// the previous picture, so that a series changes as few indices and palette
// entries as it can; entries no colour uses keep their old levels.
class ColourIndexer {
  public:
    ColourIndexer();
    // `colours` holds one packed 6-bit colour (red << 12 | green << 6 | blue)
    // per pixel. New colours take their index in `preferred` (6-bit levels,
    // up to 256 entries) when it is free, then the lowest free index.
    // Returns false when there are more than 256 colours.
    bool index(std::span<const std::uint32_t> colours, std::span<const std::uint8_t> preferred,
               Picture& picture);

  private:
    std::vector<std::int16_t> current_;
    std::vector<std::uint32_t> currentColours_;
    std::array<std::uint8_t, cinaro::kPaletteBytes> palette_{};
};

constexpr std::uint32_t packColour6(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 12) | (std::uint32_t{g} << 6) | b;
}

// Entry `index` of a table of 6-bit levels, packed as packColour6 packs it.
std::uint32_t colourAt(std::span<const std::uint8_t> table6, unsigned index);

}  // namespace flitool

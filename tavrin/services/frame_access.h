// What a back end reads of the picture to show it: the frame and the
// palette (services.h), the text grid, the glyphs and the changed tiles.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavrin::detail {

// Grows whenever the frame, the palette, the text grid or the mode changed,
// so that a back end presents only when there is something new to show.
std::uint64_t picture_version();
// The character codes of the text grid, 25 rows of 80 cells (0 = empty).
inline constexpr int kGridColumns = 80;
inline constexpr int kGridRows = 25;
std::span<const std::uint8_t> text_cells();
// The 8 rows of the glyph of a character code, the leftmost pixel in bit 7.
std::span<const std::uint8_t, 8> glyph(std::uint8_t code);

// The 8x8 tiles of the frame changed since the last call: bit c of row r
// stands for pixels 8c to 8c+7 of pixel rows 8r to 8r+7.
inline constexpr int kTile = 8;
inline constexpr int kTileColumns = 40;
inline constexpr int kTileRows = 25;
using ChangedTiles = std::array<std::uint64_t, kTileRows>;
ChangedTiles take_changed_tiles();

}  // namespace tavrin::detail

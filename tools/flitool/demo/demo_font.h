// A 5x7 capital-letter font for the titles of the demo animation.
#pragma once

#include <array>
#include <cstdint>

namespace flitool {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Rows top first; bit 4 is the leftmost pixel. Characters without a glyph
// come out blank.
std::array<std::uint8_t, kGlyphHeight> glyphRows(char c);

}  // namespace flitool

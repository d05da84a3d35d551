// A picture as the picture readers give it: 8-bit RGBA, and for files that
// store palette indices, those indices with their palette too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flitool::pictures {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The indices and palette of a picture stored that way. Entries carry an
// alpha, from the file's transparency table (255 where it has none).
struct IndexedPixels {
    std::vector<std::uint8_t> indices;      // width * height
    std::vector<std::uint8_t> paletteRgba;  // 4 bytes an entry, 1 to 256 entries
};

struct Picture {
    int width = 0;
    int height = 0;
    // width * height * 4 bytes: red, green, blue, alpha (not premultiplied).
    std::vector<std::uint8_t> rgba;
    // Kept as long as the pixels are the indices' colours.
    std::optional<IndexedPixels> indexed;
};

// The largest side a picture reader accepts, FLC's cap.
inline constexpr int kMaxPictureSide = 8192;

// Composes every pixel that is not fully opaque over `background`, palette
// entries as well, so that the picture is opaque afterwards.
void composeOver(Picture& picture, Rgb background);

// Parses "#rrggbb", "rrggbb" or "#rgb" (hex digits of any case); nothing for
// other text.
std::optional<Rgb> parseColour(const std::string& text);

}  // namespace flitool::pictures

/*
 * Flattens transparency in pictures and reads colours written as hex text. Flattening treats the
 * pixels and the palette entries with the same arithmetic, so the stored indices still match the
 * pixels afterwards.
 */
#include "tools/flitool/pictures/picture.h"

#include <cctype>

namespace flitool::pictures {

namespace {

std::uint8_t over(std::uint8_t colour, std::uint8_t alpha, std::uint8_t background) {
    // Adding 127 rounds to the nearest level: colour 200 at alpha 128 over 100 gives (25600 +
    // 12700 + 127) / 255 = 150. Alpha 0 gives exactly the background.
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// One RGBA pixel at `p`, made opaque over the background.
void composePixel(std::uint8_t* p, Rgb background) {
    const std::uint8_t alpha = p[3];
    if (alpha == 255)
        return;
    p[0] = over(p[0], alpha, background.red);
    p[1] = over(p[1], alpha, background.green);
    p[2] = over(p[2], alpha, background.blue);
    p[3] = 255;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast matters because tolower is undefined for negative char values other than EOF.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

}  // namespace

void composeOver(Picture& picture, Rgb background) {
    for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4)
        composePixel(picture.rgba.data() + at, background);
    if (picture.indexed) {
        auto& entries = picture.indexed->paletteRgba;
        for (std::size_t at = 0; at + 3 < entries.size(); at += 4)
            composePixel(entries.data() + at, background);
    }
}

std::optional<Rgb> parseColour(const std::string& text) {
    std::string digits = text.starts_with('#') ? text.substr(1) : text;
    // Each short digit is doubled, so "#f80" becomes "ff8800" and takes the same path as the long
    // form.
    if (digits.size() == 3)
        digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6)
        return std::nullopt;
    std::uint8_t levels[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        // One bad digit rejects the whole text, so no partly parsed colour is returned.
        if (high < 0 || low < 0)
            return std::nullopt;
        levels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{levels[0], levels[1], levels[2]};
}

}  // namespace flitool::pictures

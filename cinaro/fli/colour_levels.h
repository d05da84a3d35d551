// Colour levels: a palette entry holds three 6-bit levels (0-63), as the
// VGA's DAC takes them; host images and displays use 8 bits.
#pragma once

#include <cstdint>

namespace cinaro {

// 6 to 8 bits, rounded to nearest, so 63 becomes 255; bits above the low 6
// are dropped, as the DAC drops them.
constexpr std::uint8_t expandDacLevel(std::uint8_t level) {
    return static_cast<std::uint8_t>(((level & 0x3F) * 255 + 31) / 63);
}

// 8 to 6 bits, rounded to nearest: the inverse of expandDacLevel, so a level
// survives 6 -> 8 -> 6 bits unchanged.
constexpr std::uint8_t level8To6(std::uint8_t v) {
    return static_cast<std::uint8_t>((v * 63 + 127) / 255);
}

}  // namespace cinaro

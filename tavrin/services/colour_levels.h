// A 6-bit DAC level as an 8-bit colour channel, rounded to the nearest:
// 0 stays 0 and 63 becomes 255. Bits above the sixth are not part of a level.
#pragma once

#include <cstdint>

namespace tavrin::detail {

constexpr std::uint8_t level_to_8bit(std::uint8_t level) {
    return static_cast<std::uint8_t>(((level & 63) * 255 + 31) / 63);
}

}  // namespace tavrin::detail

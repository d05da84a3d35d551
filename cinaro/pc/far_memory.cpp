/*
 * Rounds far pointers up to even offsets and copies between spans in ascending order, clipping
 * each copy to the shorter area.
 */
#include "cinaro/pc/far_memory.h"

#include <algorithm>

namespace cinaro {

FarPointer normalizePointerEven(FarPointer p) {
    // Offset 0x1235 becomes 0x1236; 0xFFFF wraps to 0, and the segment gets no carry.
    p.offset = static_cast<std::uint16_t>((p.offset + 1u) & ~1u);
    return normalizePointer(p);
}

void copyBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
               std::uint16_t count) {
    std::size_t n = std::min({std::size_t{count}, source.size(), destination.size()});
    for (std::size_t i = 0; i < n; ++i) {
        destination[i] = source[i];
    }
}

void copyEvenBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                   std::uint16_t byteCount) {
    // Clipping comes before halving, so 7 bytes give 3 words and the last byte stays untouched.
    std::size_t words = std::min({std::size_t{byteCount}, source.size(), destination.size()}) / 2;
    for (std::size_t w = 0; w < words; ++w) {
        destination[2 * w] = source[2 * w];
        destination[2 * w + 1] = source[2 * w + 1];
    }
}

}  // namespace cinaro

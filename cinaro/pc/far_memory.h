// Far-memory helpers of the file layer that the player itself does not call.
#pragma once

#include <cstdint>
#include <span>

#include "cinaro/pc/far_pointer.h"

namespace cinaro {

// Rounds the offset up to even (in 16 bits), then normalises.
FarPointer normalizePointerEven(FarPointer p);

// Copy forward from the first byte, with no guard against overlap: an area
// copied onto itself a few bytes further on repeats its first bytes. Never
// moves more than both areas hold.
void copyBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
               std::uint16_t count);
// Copies count / 2 words: the byte count rounded down to even.
void copyEvenBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                   std::uint16_t byteCount);

}  // namespace cinaro

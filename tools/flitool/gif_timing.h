// Conversions between the player's ticks and the hundredths of a second in
// which GIF frame delays are given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace flitool {

// The speed, in ticks, nearest to the mean of the GIF delays; at least 1
// and at most 32767. Delays below 2 count as 10, as in web browsers.
long gifDelayTicks(std::span<const std::uint16_t> delaysCs);

// The GIF delays of `frames` frames shown `ticks` ticks each: the rounded
// differences of the ideal end times, so that they add up to the true length.
std::vector<std::uint16_t> gifDelaysFor(std::size_t frames, long ticks);

}  // namespace flitool

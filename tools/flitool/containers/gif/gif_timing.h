// Conversions between the player's ticks, milliseconds, and the hundredths
// of a second in which GIF frame delays are given.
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

// The mean of the GIF delays in whole milliseconds, at least 1 (70 when there
// are none). Delays below 2 count as 10, as in web browsers.
long gifDelayMs(std::span<const std::uint16_t> delaysCs);

// The GIF delays of `frames` frames of `ms` milliseconds each: the rounded
// differences of the ideal end times, so that they add up to the true length.
std::vector<std::uint16_t> gifDelaysForMs(std::size_t frames, std::uint32_t ms);

// Milliseconds to the nearest whole number of the player's ticks, at least 1
// and at most 32767; ticks to the nearest whole number of milliseconds.
long msToTicks(long ms);
long ticksToMs(long ticks);

}  // namespace flitool

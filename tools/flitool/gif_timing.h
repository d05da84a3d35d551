// Conversions between the player's ticks and the hundredths of a second in
// which GIF frame delays are given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace flitool {

// The player's tick: the timer's input clock of 1,193,182 Hz divided by 16,962,
// about 70.344 ticks a second.
inline constexpr std::int64_t kTimerClockHz = 1193182;
inline constexpr std::int64_t kTickDivisor = 16962;

// The speed, in ticks, nearest to the mean of the GIF delays; at least 1
// and at most 32767. Delays below 2 count as 10, as in web browsers.
long gifDelayTicks(std::span<const std::uint16_t> delaysCs);

// The GIF delays of `frames` frames shown `ticks` ticks each: the rounded
// differences of the ideal end times, so that they add up to the true length.
std::vector<std::uint16_t> gifDelaysFor(std::size_t frames, long ticks);

}  // namespace flitool

// What a file header's `speed` counts: ticks of the player's tick service,
// the PC interval timer's input clock divided by 16962 (about 70.344 a
// second).
#pragma once

#include <cstdint>

namespace cinaro {

// Input clock of the PC's interval timer.
inline constexpr std::int64_t kTimerInputHz = 1'193'182;
// Timer divisor while the tick service runs.
inline constexpr std::int64_t kTickDivisor = 0x4242;

// A `speed` of n ticks lasts n / kTicksPerSecond seconds.
inline constexpr double kTicksPerSecond =
    static_cast<double>(kTimerInputHz) / static_cast<double>(kTickDivisor);

}  // namespace cinaro

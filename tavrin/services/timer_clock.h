// The timer's input clock, which drives the clock tick and the sound clock,
// counted on a back end's nanosecond clock.
#pragma once

#include <cstdint>

namespace tavrin::detail {

// Sound clock and clock tick, both from the timer's input clock.
inline constexpr std::int64_t kTimerInputHzInt = 1193182;
inline constexpr std::int64_t kPitPerClockTick = 65536;
inline constexpr std::int64_t kPitPerSoundPeriod = 2048;

// Whole cycles of the timer's input clock in `ns` (ns >= 0), without overflow.
constexpr std::int64_t pit_cycles(std::int64_t ns) {
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    return (ns / kNsPerSecond) * kTimerInputHzInt +
           (ns % kNsPerSecond) * kTimerInputHzInt / kNsPerSecond;
}

// The first nanosecond at which `cycles` cycles of the input clock have passed.
constexpr std::int64_t pit_cycles_to_ns(std::int64_t cycles) {
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    const std::int64_t whole = cycles / kTimerInputHzInt;
    const std::int64_t rest = cycles % kTimerInputHzInt;
    return whole * kNsPerSecond + (rest * kNsPerSecond + kTimerInputHzInt - 1) / kTimerInputHzInt;
}

// Clock ticks since the clock's origin.
constexpr std::int64_t clock_ticks_at(std::int64_t ns) {
    return pit_cycles(ns) / kPitPerClockTick;
}

}  // namespace tavrin::detail

// The 70 Hz tick service: a tick count that grows 1,193,182 / 16,962 times
// a second (70.344 Hz) from the moment of installation, read from the
// monotonic clock as one consistent 32-bit value.
#pragma once

#include <cstdint>

#include "cinaro/fli/timing.h"
#include "cinaro/pc/clock.h"

namespace cinaro {

// Divisor of the BIOS (written as 0): 18.2065 ticks a second.
inline constexpr std::int64_t kBiosTickDivisor = 0x10000;

// Whole timer periods of `divisor` input cycles in `elapsedNs` (>= 0).
std::int64_t timerPeriodsIn(std::int64_t elapsedNs, std::int64_t divisor);
// The shortest time in which `periods` (>= 0) whole periods have passed:
// timerPeriodsIn(t) >= periods exactly when t >= timeOfPeriods(periods).
std::int64_t timeOfPeriods(std::int64_t periods, std::int64_t divisor);

class TickService {
  public:
    explicit TickService(MonotonicClock& clock) : clock_(clock) {}

    // Counting starts, at the BIOS rate.
    void installTickHandler();
    // From now on the count grows at 70.344 Hz.
    void setTickRate();
    // Counting stops; the count keeps its last value.
    void removeTickService();

    std::int32_t getTicks();

    // The earliest clock time at which getTicks() reads `deadline` or more
    // (signed comparison, as the player's wait makes it); now, when it
    // already does. Without a running count the answer is now as well.
    std::int64_t timeTicksReach(std::int32_t deadline);

  private:
    enum class State { NotInstalled, BiosRate, FastRate, Removed };

    // Ticks of the segment that runs at the current rate, up to `nowNs`.
    std::uint32_t countAt(std::int64_t nowNs) const;
    std::int64_t divisor() const;
    // Timer periods since the segment began, at the segment's rate.
    std::int64_t periodsAt(std::int64_t nowNs) const;

    MonotonicClock& clock_;
    State state_ = State::NotInstalled;
    std::int64_t segmentStartNs_ = 0;
    // Ticks counted before the current segment began.
    std::uint32_t baseTicks_ = 0;
};

}  // namespace cinaro

// The monotonic clock that the tick service and the virtual retrace run on.
// Program logic sees time only through these; tests inject their own clock.
#pragma once

#include <cstdint>

namespace cinaro {

class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    // Nanoseconds from an arbitrary fixed origin; never goes back.
    virtual std::int64_t nowNs() = 0;
    // Returns once nowNs() has reached `timeNs` (at once if it has already).
    virtual void sleepUntilNs(std::int64_t timeNs) = 0;
};

// The host's monotonic clock (CLOCK_MONOTONIC).
class SteadyClock final : public MonotonicClock {
  public:
    std::int64_t nowNs() override;
    void sleepUntilNs(std::int64_t timeNs) override;
};

}  // namespace cinaro

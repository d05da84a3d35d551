// The monotonic clock that the tick service and the virtual retrace run on.
// Program logic sees time only through it: cinaro/pc/posix gives the host's
// clock, and tests inject their own.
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

}  // namespace cinaro

// The host's monotonic clock (CLOCK_MONOTONIC).
#pragma once

#include "cinaro/pc/clock.h"

namespace cinaro {

class SteadyClock final : public MonotonicClock {
  public:
    std::int64_t nowNs() override;
    void sleepUntilNs(std::int64_t timeNs) override;
};

}  // namespace cinaro

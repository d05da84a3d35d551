#include "cinaro/pc/ticks.h"

namespace cinaro {

std::int64_t timerPeriodsIn(std::int64_t elapsedNs, std::int64_t divisor) {
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    // Whole seconds and the rest apart, so that no product overflows.
    std::int64_t cycles = (elapsedNs / kNsPerSecond) * kTimerInputHz +
                          (elapsedNs % kNsPerSecond) * kTimerInputHz / kNsPerSecond;
    return cycles / divisor;
}

std::uint32_t TickService::countAt(std::int64_t nowNs) const {
    std::int64_t divisor = state_ == State::fastRate ? kTickDivisor : kBiosTickDivisor;
    std::int64_t elapsed = nowNs > segmentStartNs_ ? nowNs - segmentStartNs_ : 0;
    // The counter is 32 bits wide and wraps, as the hardware's does.
    return baseTicks_ + static_cast<std::uint32_t>(timerPeriodsIn(elapsed, divisor));
}

void TickService::installTickHandler() {
    if (state_ != State::notInstalled) {
        return;
    }
    segmentStartNs_ = clock_.nowNs();
    state_ = State::biosRate;
}

void TickService::setTickRate() {
    if (state_ != State::biosRate) {
        return;
    }
    std::int64_t now = clock_.nowNs();
    baseTicks_ = countAt(now);
    segmentStartNs_ = now;
    state_ = State::fastRate;
}

void TickService::removeTickService() {
    if (state_ == State::biosRate || state_ == State::fastRate) {
        baseTicks_ = countAt(clock_.nowNs());
        state_ = State::removed;
    }
}

std::int32_t TickService::getTicks() {
    if (state_ == State::notInstalled || state_ == State::removed) {
        return static_cast<std::int32_t>(baseTicks_);
    }
    return static_cast<std::int32_t>(countAt(clock_.nowNs()));
}

}  // namespace cinaro

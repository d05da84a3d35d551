#include "cinaro/pc/ticks.h"

namespace cinaro {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

std::int64_t timerPeriodsIn(std::int64_t elapsedNs, std::int64_t divisor) {
    // Whole seconds and the rest apart, so that no product overflows.
    std::int64_t cycles = (elapsedNs / kNsPerSecond) * kTimerInputHz +
                          (elapsedNs % kNsPerSecond) * kTimerInputHz / kNsPerSecond;
    return cycles / divisor;
}

std::int64_t timeOfPeriods(std::int64_t periods, std::int64_t divisor) {
    // timerPeriodsIn(t) is floor(t * kTimerInputHz / 1e9 / divisor), so the
    // answer is ceil(periods * divisor * 1e9 / kTimerInputHz), taken in whole
    // seconds and a rest so that nothing overflows.
    std::int64_t cycles = periods * divisor;
    std::int64_t seconds = cycles / kTimerInputHz;
    std::int64_t rest = cycles % kTimerInputHz;
    return seconds * kNsPerSecond + (rest * kNsPerSecond + kTimerInputHz - 1) / kTimerInputHz;
}

std::int64_t TickService::divisor() const {
    return state_ == State::FastRate ? kTickDivisor : kBiosTickDivisor;
}

std::int64_t TickService::periodsAt(std::int64_t nowNs) const {
    const std::int64_t elapsed = nowNs > segmentStartNs_ ? nowNs - segmentStartNs_ : 0;
    return timerPeriodsIn(elapsed, divisor());
}

std::uint32_t TickService::countAt(std::int64_t nowNs) const {
    // The counter is 32 bits wide and wraps, as the hardware's does.
    return baseTicks_ + static_cast<std::uint32_t>(periodsAt(nowNs));
}

void TickService::installTickHandler() {
    if (state_ != State::NotInstalled) {
        return;
    }
    segmentStartNs_ = clock_.nowNs();
    state_ = State::BiosRate;
}

void TickService::setTickRate() {
    if (state_ != State::BiosRate) {
        return;
    }
    std::int64_t now = clock_.nowNs();
    baseTicks_ = countAt(now);
    segmentStartNs_ = now;
    state_ = State::FastRate;
}

void TickService::removeTickService() {
    if (state_ == State::BiosRate || state_ == State::FastRate) {
        baseTicks_ = countAt(clock_.nowNs());
        state_ = State::Removed;
    }
}

std::int32_t TickService::getTicks() {
    if (state_ == State::NotInstalled || state_ == State::Removed) {
        return static_cast<std::int32_t>(baseTicks_);
    }
    return static_cast<std::int32_t>(countAt(clock_.nowNs()));
}

std::int64_t TickService::timeTicksReach(std::int32_t deadline) {
    std::int64_t now = clock_.nowNs();
    if (state_ != State::BiosRate && state_ != State::FastRate) {
        return now;
    }
    const std::int64_t periods = periodsAt(now);
    auto count = static_cast<std::int32_t>(baseTicks_ + static_cast<std::uint32_t>(periods));
    // Ticks still to come before the signed count reaches the deadline; none
    // when it has, or when the deadline lies behind a wrap past 2^31.
    std::int64_t ahead = std::int64_t{deadline} - count;
    if (ahead <= 0) {
        return now;
    }
    return segmentStartNs_ + timeOfPeriods(periods + ahead, divisor());
}

}  // namespace cinaro

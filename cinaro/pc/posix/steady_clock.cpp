#include "cinaro/pc/posix/steady_clock.h"

#include <time.h>

#include <cerrno>

namespace cinaro {

std::int64_t SteadyClock::nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void SteadyClock::sleepUntilNs(std::int64_t timeNs) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(timeNs / 1'000'000'000);
    until.tv_nsec = static_cast<long>(timeNs % 1'000'000'000);
    // An absolute deadline: a signal that cuts the sleep short does not
    // shift it. The caller re-checks its own state after a signal anyway.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

}  // namespace cinaro

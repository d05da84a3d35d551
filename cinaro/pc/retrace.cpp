#include "cinaro/pc/retrace.h"

#include <algorithm>

namespace cinaro {

VirtualRetrace::VirtualRetrace(MonotonicClock& clock) : clock_(clock), originNs_(clock.nowNs()) {}

std::int64_t VirtualRetrace::retraceTimeNs(std::int64_t n) const {
    // Blocks of 1007 refreshes last a whole number of nanoseconds; split
    // there so that nothing overflows however long the program runs.
    std::int64_t blocks = n / kRetracePeriodNsDenominator;
    std::int64_t rest = n % kRetracePeriodNsDenominator;
    return originNs_ + blocks * kRetracePeriodNsNumerator +
           rest * kRetracePeriodNsNumerator / kRetracePeriodNsDenominator;
}

std::int64_t VirtualRetrace::nextRetraceAfter(std::int64_t timeNs) const {
    std::int64_t elapsed = timeNs - originNs_;
    if (elapsed < 0) {
        return 0;
    }
    std::int64_t blocks = elapsed / kRetracePeriodNsNumerator;
    std::int64_t rest = elapsed % kRetracePeriodNsNumerator;
    std::int64_t n = blocks * kRetracePeriodNsDenominator +
                     rest * kRetracePeriodNsDenominator / kRetracePeriodNsNumerator;
    // n is the last retrace at or before timeNs, up to rounding; step on.
    while (retraceTimeNs(n) <= timeNs) {
        ++n;
    }
    return n;
}

std::int64_t VirtualRetrace::retraceToWaitFor(std::int64_t nowNs, std::int64_t notBeforeNs) const {
    return std::max(nextRetraceAfter(nowNs), nextRetraceAfter(notBeforeNs - 1));
}

bool VirtualRetrace::inRetrace(std::int64_t timeNs) const {
    if (timeNs < originNs_) {
        return false;
    }
    std::int64_t last = nextRetraceAfter(timeNs) - 1;
    return timeNs - retraceTimeNs(last) < kRetracePulseNs;
}

std::int64_t VirtualRetrace::sleepUntilNext() {
    std::int64_t n = nextRetraceAfter(clock_.nowNs());
    clock_.sleepUntilNs(retraceTimeNs(n));
    return n;
}

std::int64_t RetraceAlignedClock::nowNs() {
    std::int64_t now = base_.nowNs();
    // A wake that came early (a signal) is not at the retrace yet.
    if (aligned_ && now >= retraceNs_ && now - wokeNs_ < kAlignNs) {
        return retraceNs_;
    }
    return now;
}

void RetraceAlignedClock::wokeForRetrace(std::int64_t retraceNs) {
    retraceNs_ = retraceNs;
    wokeNs_ = base_.nowNs();
    aligned_ = true;
}

}  // namespace cinaro

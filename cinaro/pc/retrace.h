// The virtual vertical retrace: the refresh of the VGA's 320x200 mode,
// 25.175 MHz dot clock / (800 dots x 449 lines) = 70.086 Hz, laid on the
// monotonic clock from a fixed origin.
#pragma once

#include <cstdint>

#include "cinaro/pc/clock.h"

namespace cinaro {

// One refresh is 800 * 449 / 25,175,000 s = 14,368,000,000 / 1007 ns.
inline constexpr std::int64_t kRetracePeriodNsNumerator = 14'368'000'000;
inline constexpr std::int64_t kRetracePeriodNsDenominator = 1007;
// Vertical retrace runs from line 412 to line 414 of the 449 (the mode's
// CRTC values 0x9C and 0x8E): 2 lines of 800 dots, 63.56 us.
inline constexpr std::int64_t kRetracePulseNs = 2 * 800 * 1'000'000'000LL / 25'175'000;

class VirtualRetrace {
  public:
    // Retrace 0 happens now.
    explicit VirtualRetrace(MonotonicClock& clock);

    // Time of retrace `n` on the clock.
    std::int64_t retraceTimeNs(std::int64_t n) const;
    // Number of the first retrace later than `timeNs`.
    std::int64_t nextRetraceAfter(std::int64_t timeNs) const;
    // The retrace that a wait begun at `nowNs` for a moment not before
    // `notBeforeNs` ends at: the first one later than now that is at or
    // after that moment.
    std::int64_t retraceToWaitFor(std::int64_t nowNs, std::int64_t notBeforeNs) const;
    // Whether `timeNs` lies inside a retrace pulse (status bit 3).
    bool inRetrace(std::int64_t timeNs) const;

    // Sleeps until the next retrace and returns its number.
    std::int64_t sleepUntilNext();

  private:
    MonotonicClock& clock_;
    std::int64_t originNs_ = 0;
};

// The clock as a program that polls for the retrace sees it: a reading taken
// shortly after the wake from a retrace sleep gives the time of the retrace
// itself, as a loop spinning on the status bit would have read it then. So
// the lateness of a wake-up, which varies, never decides whether a tick
// deadline was met at a retrace.
class RetraceAlignedClock final : public MonotonicClock {
  public:
    // How long after the wake readings still give the retrace's time.
    static constexpr std::int64_t kAlignNs = 2'000'000;

    explicit RetraceAlignedClock(MonotonicClock& base) : base_(base) {}

    std::int64_t nowNs() override;
    void sleepUntilNs(std::int64_t timeNs) override { base_.sleepUntilNs(timeNs); }

    // Called on waking for the retrace at `retraceNs`.
    void wokeForRetrace(std::int64_t retraceNs);

  private:
    MonotonicClock& base_;
    bool aligned_ = false;
    std::int64_t retraceNs_ = 0;
    std::int64_t wokeNs_ = 0;
};

}  // namespace cinaro

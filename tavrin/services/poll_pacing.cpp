#include "tavrin/services/poll_pacing.h"

#include <algorithm>

namespace tavrin::detail {

PollStep PollPacer::poll(std::int64_t now_ns, std::int64_t quantum_ns, std::int64_t present_at_ns) {
    deadline_ns_ = std::max(deadline_ns_, now_ns - kCreditNs);
    // A change first seen at this poll was drawn at the polls' time before it,
    // which may lie ahead of the clock: it is not shown before then.
    if (present_at_ns == kNoPresent)
        change_ns_ = kNoPresent;
    else if (change_ns_ == kNoPresent)
        change_ns_ = deadline_ns_;
    deadline_ns_ += quantum_ns;
    const std::int64_t present =
        change_ns_ == kNoPresent ? kNoPresent : std::max(present_at_ns, change_ns_);
    const std::int64_t wake = std::min(present, last_look_ns_ + kLookIntervalNs);
    if (now_ns >= wake)
        return {PollStep::Action::Look, now_ns};
    // The polls have reached the wake-up: what they drew so far is what the
    // display shows then.
    if (deadline_ns_ >= wake)
        return {PollStep::Action::Rest, wake};
    return {};
}

}  // namespace tavrin::detail

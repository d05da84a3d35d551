// When a back end's keyboard polls rest. Every read_key poll costs
// kPollQuantumNs of wall time on average, but sleeping off each one, or
// every few milliseconds of them, wakes the process hundreds of times a
// second. The polls run ahead of the clock instead and rest at the moments
// that can be seen: when a changed picture is due on the display, and when
// the events have waited kLookIntervalNs. After each rest the back end
// looks at its events.
#pragma once

#include <cstdint>
#include <limits>

namespace tavrin::detail {

struct PollStep {
    enum class Action {
        GoOn,  // nothing to do at this poll
        Look,  // look at the events (and present) now
        Rest,  // sleep until `until_ns`, then look
    };
    Action action = Action::GoOn;
    std::int64_t until_ns = 0;
};

class PollPacer {
  public:
    static constexpr std::int64_t kNoPresent = std::numeric_limits<std::int64_t>::max();
    // The events wait at most this long while the picture stays the same;
    // longer than a 60 Hz refresh period, so that a changing picture wakes
    // the polls once a refresh.
    static constexpr std::int64_t kLookIntervalNs = 20'000'000;
    // Polls that fall behind the clock (a wake-up that came late) make up for
    // at most this much by running on without rest.
    static constexpr std::int64_t kCreditNs = 1'000'000;

    // One poll at `now_ns` costing `quantum_ns`. `present_at_ns` is the time
    // from which the back end will present a changed picture, or kNoPresent
    // when there is nothing new to show.
    PollStep poll(std::int64_t now_ns, std::int64_t quantum_ns, std::int64_t present_at_ns);
    // The back end looked at its events at `now_ns` (after a rest, in a key
    // wait, ...).
    void looked(std::int64_t now_ns) { last_look_ns_ = now_ns; }

  private:
    // Where the clock would stand had every poll so far taken its quantum.
    std::int64_t deadline_ns_ = 0;
    std::int64_t last_look_ns_ = 0;
    // The polls' time at which the picture waiting to be shown changed.
    std::int64_t change_ns_ = kNoPresent;
};

}  // namespace tavrin::detail

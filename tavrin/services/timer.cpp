// The interval timer. The clock tick is not a thread: the ticks that have
// passed on the back end's clock are applied to the countdown whenever a
// service looks at the timer, which gives the same countdown and the same
// expiries as a tick that runs by itself.
#include "tavrin/services/state.h"

namespace tavrin {
namespace detail {
namespace {

constexpr std::uint16_t kAtStartIntervalEvent = 0x0560;
constexpr std::int64_t kFullCount = std::int64_t{1} << 32;

// A countdown or an interval of 0 runs out after a full turn of 2^32 ticks.
std::int64_t ticks_until_zero(std::uint32_t count) {
    return count == 0 ? kFullCount : count;
}

void plan_next_expiry(IntervalTimer& t) {
    if (!t.counting) {
        t.next_expiry_ns = IntervalTimer::kNever;
        return;
    }
    const std::int64_t tick = t.ticks_seen + ticks_until_zero(t.countdown);
    t.next_expiry_ns = pit_cycles_to_ns(tick * kPitPerClockTick);
}

// The clock tick, for every tick that has passed since the last look.
void catch_up(IntervalTimer& t) {
    const std::int64_t now_ticks = clock_ticks_at(machine().now_ns());
    const std::int64_t passed = now_ticks - t.ticks_seen;
    t.ticks_seen = now_ticks;
    if (passed <= 0 || !t.counting)
        return;
    const std::int64_t to_zero = ticks_until_zero(t.countdown);
    if (passed < to_zero) {
        t.countdown = static_cast<std::uint32_t>(to_zero - passed);
    } else {
        t.due = true;
        const std::int64_t beyond = (passed - to_zero) % ticks_until_zero(t.interval);
        t.countdown = static_cast<std::uint32_t>(ticks_until_zero(t.interval) - beyond);
    }
    plan_next_expiry(t);
}

}  // namespace

void stop_interval_timer() {
    IntervalTimer& t = services().timer;
    catch_up(t);
    t.counting = false;
    t.stopped_for_good = true;
    plan_next_expiry(t);
}

}  // namespace detail

void start_interval_event(std::int32_t seconds, EventHandler handler) {
    using namespace detail;
    if (seconds < 1 || seconds > 86400)
        fail(kIllegalFunctionCall, kAtStartIntervalEvent);
    IntervalTimer& t = services().timer;
    catch_up(t);
    // 18.2 ticks a second: 18 for each second and one more for each fifth,
    // remainders of 3 and 4 rounding up.
    const std::int32_t q = seconds / 5 + (seconds % 5 >= 3 ? 1 : 0);
    t.interval = static_cast<std::uint32_t>(18 * seconds + q);
    t.countdown = t.interval;
    t.handler = handler;
    plan_next_expiry(t);
}

void enable_interval_event() {
    using namespace detail;
    IntervalTimer& t = services().timer;
    catch_up(t);
    if (t.on || t.stopped_for_good)
        return;
    t.countdown = t.interval;
    t.counting = true;
    t.on = true;
    plan_next_expiry(t);
}

void disable_interval_event() {
    using namespace detail;
    IntervalTimer& t = services().timer;
    catch_up(t);
    t.counting = false;
    t.due = false;
    t.on = false;
    plan_next_expiry(t);
}

Flow check_events() {
    using namespace detail;
    Services& s = services();
    IntervalTimer& t = s.timer;
    if (s.screen.ending)
        return Flow::Proceed;
    if (!t.due) {
        if (machine().now_ns() < t.next_expiry_ns)
            return Flow::Proceed;
        catch_up(t);
    }
    if (!t.due || !t.on || t.suspended || t.handler == nullptr)
        return Flow::Proceed;
    t.due = false;
    t.suspended = true;
    // The flag is cleared however the handler ends, also by a throw of the
    // scripted back end's run stop.
    struct Resume {
        IntervalTimer& timer;
        ~Resume() { timer.suspended = false; }
    } resume{t};
    return t.handler();
}

}  // namespace tavrin

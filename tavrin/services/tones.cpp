// The tone queue on the sound clock. Tones are data: play_tone places each
// one on a schedule of the back end's clock, back to back with the one
// before, and the back end sounds (or records) the schedule.
#include <algorithm>
#include <cmath>

#include "tavrin/services/state.h"

namespace tavrin {
namespace detail {
namespace {

constexpr std::uint16_t kAtPlayTone = 0x0450;

// Sound-clock periods in one clock tick of the duration argument, before
// the lengthening by half (22 * 1.5 = 33 = 32 periods + 1).
constexpr double kPeriodsPerDurationTick = 22.0;
constexpr std::uint32_t kMaxPeriods = 65535;
// Frequencies below this one do not fit the speaker timer's divisor.
constexpr int kLowestFrequencyHz = 37;

std::int64_t periods_to_ns(std::int64_t periods) {
    return pit_cycles_to_ns(periods * kPitPerSoundPeriod);
}

// Drops the tones that have finished by `now`.
void forget_finished(ToneQueue& q, std::int64_t now) {
    while (q.count != 0 && q.tones[q.first].end_ns <= now) {
        q.first = (q.first + 1) % kToneQueueCapacity;
        --q.count;
    }
}

const ScheduledTone& tone_at(const ToneQueue& q, std::size_t i) {
    return q.tones[(q.first + i) % kToneQueueCapacity];
}

// The first moment from `now` at which the tones still waiting and the
// periods left of the sounding tone, ORed, come below 2: when the tone before
// the last one queued (or the only one) is down to its last period. The
// queue holds no finished tones.
std::int64_t moment_of_room(const ToneQueue& q, std::int64_t now) {
    if (q.count == 0)
        return now;
    const ScheduledTone& t = tone_at(q, q.count < 2 ? 0 : q.count - 2);
    const std::int64_t one_left =
        t.start_ns + periods_to_ns(static_cast<std::int64_t>(t.periods) - 1);
    return now > one_left ? now : one_left;
}

}  // namespace

void silence_tones() {
    ToneQueue& q = services().tone_queue;
    q = ToneQueue{};
    machine().tones_silenced();
}

}  // namespace detail

void play_tone(std::int16_t frequency_hz, float duration_ticks) {
    using namespace detail;
    const double duration = duration_ticks;
    if (!(duration >= 0.0) || std::nearbyint(duration) >= 65536.0)
        fail(kIllegalFunctionCall, kAtPlayTone);
    // Halves to even, as every conversion of a real to an integer.
    double u = std::nearbyint(duration * kPeriodsPerDurationTick);
    if (u > kMaxPeriods)
        u = kMaxPeriods;
    auto periods = static_cast<std::uint32_t>(u);
    periods += periods / 2;
    if (periods > kMaxPeriods)
        periods = kMaxPeriods;

    Services& s = services();
    ToneQueue& q = s.tone_queue;
    std::int64_t now = machine().now_ns();
    forget_finished(q, now);
    // The wait for room leaves at most two tones in the queue, so the queue
    // never fills. Where a tone that finds the sound clock idle starts: now,
    // unless this call waited for room behind a queued tone. Then it follows
    // that tone even when the host woke us after its end: the wait ends one
    // period before it, and a late wake-up must not open a gap between the tones.
    std::int64_t idle_start = now;
    const std::int64_t until = moment_of_room(q, now);
    if (until > now) {
        const std::int64_t queued_end = tone_at(q, q.count - 1).end_ns;
        hand_down_picture();
        take(machine().sleep_until(until));
        now = machine().now_ns();
        idle_start = std::min(now, queued_end);
        forget_finished(q, now);
    }

    if ((frequency_hz >= 1 && frequency_hz < kLowestFrequencyHz) || frequency_hz < 0) {
        fail(kIllegalFunctionCall, kAtPlayTone);
    }
    if (periods == 0)
        return;

    ScheduledTone tone;
    tone.frequency_hz = frequency_hz;
    // Back to back with the tone before, or now when the sound clock is idle.
    tone.start_ns = q.count != 0 ? tone_at(q, q.count - 1).end_ns : idle_start;
    tone.end_ns = tone.start_ns + periods_to_ns(periods);
    tone.periods = periods;
    q.tones[(q.first + q.count) % kToneQueueCapacity] = tone;
    ++q.count;
    machine().tone_scheduled(tone);
}

}  // namespace tavrin

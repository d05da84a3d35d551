// The audio callback's rendering of the tone schedule, without a device.
#include "tavrin/services/sdl/audio.h"

#include <gtest/gtest.h>

#include <vector>

#include "tavrin/services/machine.h"
#include "tavrin/services/timer_clock.h"

namespace tavrin::testing {
namespace {

using sdl::ToneOutput;

constexpr int kRate = 48000;

// The end follows from the periods, each 2048 cycles of the timer input, so 33 periods last about
// 56.64 ms. A frequency of 0 makes a rest.
detail::ScheduledTone tone(int hz, std::int64_t start_ns, std::uint32_t periods) {
    return {hz, start_ns, start_ns + detail::pit_cycles_to_ns(std::int64_t{periods} * 2048),
            periods};
}

// Rounds down, and the exact comparisons below rely on the renderer doing the same: 10 ms is
// sample 480, and 56.64 ms is 2718.8 and so sample 2718.
std::int64_t samples_at(std::int64_t ns) {
    return ns * kRate / 1'000'000'000;
}

// A half-open range of sample indexes; both stay -1 when everything is silent.
struct Stretch {
    std::int64_t first = -1;
    std::int64_t end = -1;
};

// Where the samples are not silent.
Stretch sounding(const std::vector<std::int16_t>& s) {
    Stretch r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 0) {
            // The start is set once while the end moves on with each sounding sample, so silence
            // in the middle does not split the stretch.
            if (r.first < 0)
                r.first = static_cast<std::int64_t>(i);
            r.end = static_cast<std::int64_t>(i) + 1;
        }
    }
    return r;
}

// Renders in callback-sized pieces.
void render(ToneOutput& out, std::vector<std::int16_t>& all, std::size_t count,
            std::size_t piece = 1024) {
    std::vector<std::int16_t> buffer(piece);
    while (count > 0) {
        // The last piece may be shorter: 8000 samples make seven pieces of 1024 and one of 832.
        const std::size_t n = std::min(piece, count);
        out.render(buffer.data(), n);
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        count -= n;
    }
}

TEST(ToneRendering, ToneIsExactInSamplesAndStartsAtItsTimePlusTheLag) {
    ToneOutput out;
    // 30 ms, or 1440 samples, so the tone due at sample 480 is first heard at 1920.
    const std::int64_t lag = kRate * 3 / 100;
    out.start_stream(kRate, 0, lag);
    const auto t = tone(1110, 10'000'000, 33);
    out.schedule(t);
    std::vector<std::int16_t> s;
    render(out, s, 8000);
    const Stretch r = sounding(s);
    EXPECT_EQ(r.first, lag + samples_at(t.start_ns));
    EXPECT_EQ(r.end, lag + samples_at(t.end_ns));
    EXPECT_NEAR(static_cast<double>(r.end - r.first), 33 * 2048.0 / 1193182 * kRate, 1.0);
}

TEST(ToneRendering, BackToBackTonesLeaveNoGapAndKeepTheirFrequencies) {
    ToneOutput out;
    out.start_stream(kRate, 0, 0);
    const auto a = tone(4110, 0, 33);
    const auto b = tone(511, a.end_ns, 33);
    out.schedule(a);
    out.schedule(b);
    std::vector<std::int16_t> s;
    // Pieces of 333 put the change of tone, at sample 2718, inside a piece and not on its edge.
    render(out, s, 8000, 333);
    const Stretch r = sounding(s);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.end, samples_at(b.end_ns));
    // The square wave of divisor floor(1193180 / f) of the timer input.
    const auto count_changes = [&](std::int64_t from, std::int64_t to) {
        int n = 0;
        // Starting one past `from` leaves out the jump between the two tones. A period has two
        // changes, hence the halving below.
        for (std::int64_t i = from + 1; i < to; ++i)
            n += (s[static_cast<std::size_t>(i)] > 0) != (s[static_cast<std::size_t>(i - 1)] > 0);
        return n;
    };
    const double seconds = 33 * 2048.0 / 1193182;
    // 1193180 / 4110 gives divisor 290, about 4114 Hz. One change more or less shifts the result
    // by about 9 Hz, well within the tolerance of 40.
    EXPECT_NEAR(count_changes(0, samples_at(a.end_ns)) / 2.0 / seconds, 1193182.0 / 290, 40);
    EXPECT_NEAR(count_changes(samples_at(b.start_ns), samples_at(b.end_ns)) / 2.0 / seconds,
                1193182.0 / 2334, 40);
}

TEST(ToneRendering, ToneThatArrivesLateIsDelayedNotCut) {
    ToneOutput out;
    out.start_stream(kRate, 0, 0);
    const auto a = tone(1110, 0, 33);
    out.schedule(a);
    std::vector<std::int16_t> s;
    // 4000 samples are about 83 ms, well past the first tone's end at sample 2718.
    render(out, s, 4000);
    // The follower comes after the stream has passed the first tone's end.
    const auto b = tone(1110, a.end_ns, 33);
    out.schedule(b);
    render(out, s, 4000);
    std::vector<std::int16_t> second(s.begin() + 4000, s.end());
    const Stretch r = sounding(second);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.end - r.first, samples_at(b.end_ns) - samples_at(b.start_ns));
}

TEST(ToneRendering, RestIsSilentAndSilenceStopsTheSound) {
    ToneOutput out;
    out.start_stream(kRate, 0, 0);
    out.schedule(tone(0, 0, 33));
    std::vector<std::int16_t> s;
    render(out, s, 4000);
    EXPECT_EQ(sounding(s).first, -1);
    // This tone is due at sample 2718, but 4000 are already rendered, so it begins at 4000. Its
    // 330 periods would last some 27000 samples, so only silence() can end it by 5000.
    out.schedule(tone(1110, detail::pit_cycles_to_ns(33 * 2048), 330));
    render(out, s, 1000);
    out.silence();
    render(out, s, 4000);
    const Stretch r = sounding(s);
    EXPECT_EQ(r.first, 4000);
    EXPECT_LE(r.end, 5000);
}

}  // namespace
}  // namespace tavrin::testing

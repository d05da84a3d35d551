#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/tavrin/program_run.h"

namespace tavrin::testing {
namespace {

constexpr char kEsc = 27;
constexpr char kReturn = 13;

// Starts the pattern with "x", then types `keys` 100 ms apart, so that
// every key is read by a wait of its own however long the waits are; the
// run stops a little after the last one was acted on.
Outcome run_keys(Machine& m, const std::string& keys, std::uint64_t extra_polls = 50) {
    constexpr std::int64_t kSpacingNs = 100'000'000;
    m.type_text("x");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        m.type_key_at(static_cast<std::int64_t>(i + 1) * kSpacingNs, ch(keys[i]));
    }
    m.stop_after_polls((keys.size() + 1) * (kSpacingNs / Machine::kPollNs) + extra_polls);
    return run_program();
}

struct SpeedCase {
    std::string keys;
    float delay;
};

TEST(MainLoop, SlowerAndFasterDoubleAndHalveTheWait) {
    const SpeedCase cases[] = {
        {"F", 64.0f},
        {"FFFFFFF", 1.0f},
        {"FFFFFFFFF", 1.0f},
        {"SSS", 1024.0f},
        {"sf", 128.0f},
        {"ssssssssss", 131072.0f},
        {std::string(120, 'S'), kLargestDelayCount},
        {std::string(200, 'S'), kLargestDelayCount},
        {std::string(200, 'S') + "F", kLargestDelayCount / 2},
        {std::string(200, 'S') + std::string(130, 'F'), 1.0f},
    };
    for (const auto& c : cases) {
        Machine m;
        const Outcome outcome = run_keys(m, c.keys);
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(delay_count, c.delay) << c.keys.size() << " keys " << c.keys.substr(0, 10);
        // One tone for every press, F at 1 included.
        EXPECT_EQ(m.tones().size(), c.keys.size()) << c.keys.substr(0, 10);
    }
}

TEST(MainLoop, CommandsSoundTheirTonesInOrder) {
    struct Case {
        std::string keys;
        std::vector<int> tones;
        std::int16_t timed;
    };
    const Case cases[] = {
        {"S", {1110}, 1},
        {"f", {4500}, 1},
        {"H", {511, 4111}, 0},
        {"HH", {511, 4111, 511, 4111}, 0},
        {"T", {4110, 511}, 1},
        {"Ht", {511, 4111, 4110, 511}, 1},
        {std::string(1, kReturn) + "q", {4110, 511}, 1},
        {"SFH", {1110, 4500, 511, 4111}, 0},
        {" qZ7", {}, 1},
    };
    for (const auto& c : cases) {
        Machine m;
        run_keys(m, c.keys);
        EXPECT_EQ(tone_frequencies(m), c.tones) << c.keys;
        EXPECT_EQ(timed_mode, c.timed) << c.keys;
        for (const auto& t : m.tones())
            EXPECT_EQ(t.periods, 33u) << c.keys;
    }
}

TEST(MainLoop, SecondToneOfACommandFollowsTheFirstWithoutAGap) {
    Machine m;
    run_keys(m, "H");
    ASSERT_EQ(m.tones().size(), 2u);
    const auto& first = m.tones()[0];
    const auto& second = m.tones()[1];
    EXPECT_NEAR(static_cast<double>(second.start_ns - first.start_ns),
                static_cast<double>(first.length_ns), 2e6);
}

TEST(MainLoop, EscEndsTheProgramWithStatusZeroInTextMode) {
    Machine m;
    const Outcome outcome = run_keys(m, std::string(1, kEsc));
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(screen_state().mode, 0);
    EXPECT_TRUE(m.tones().empty());
}

TEST(MainLoop, EscDuringAPauseOnlyEndsThePause) {
    Machine m;
    const Outcome paused = run_keys(m, {kReturn, kEsc}, 20);
    EXPECT_FALSE(paused.ended);
    EXPECT_EQ(tone_frequencies(m), (std::vector<int>{4110, 511}));

    Machine again;
    const Outcome ended = run_keys(again, {kReturn, kEsc, kEsc}, 20);
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.status, 0);
}

TEST(MainLoop, ExtendedKeyEndsTheWaitAndIsNoCommand) {
    // Without a key the first two passes make 128 polls each; a key ends
    // the first wait at its first poll, so a third pass has begun by poll
    // 130. Cursor up (0, 72) and Delete (0, 83) end in the bytes of "H" and
    // "S" but are no commands.
    const std::optional<std::uint8_t> scan_codes[] = {std::nullopt, 59, 72, 83};
    for (const auto scan_code : scan_codes) {
        Machine m;
        m.type_text("x");
        if (scan_code)
            m.type_key(KeyText::extended(*scan_code));
        m.stop_after_polls(129);
        run_program();
        const int code = scan_code.value_or(0);
        EXPECT_EQ(run_counters.passes, scan_code ? 3u : 2u) << code;
        EXPECT_TRUE(m.tones().empty()) << code;
        EXPECT_EQ(delay_count, 128.0f) << code;
        EXPECT_EQ(timed_mode, 1) << code;
    }
}

TEST(MainLoop, KeysTypedTogetherAreActedOnOnePerPass) {
    Machine m;
    m.type_text("xSSF");
    m.stop_after_polls(3);
    run_program();
    // Each wait ends at its first poll: three polls, four passes begun.
    EXPECT_EQ(run_counters.passes, 4u);
    EXPECT_EQ(tone_frequencies(m), (std::vector<int>{1110, 1110, 4500}));
    EXPECT_EQ(delay_count, 256.0f);
}

TEST(MainLoop, SpaceClearsToANewBackgroundAndTheBoxStaysPut) {
    // Both runs stop in the wait of the pass after the first key.
    Machine plain;
    plain.type_text("xq");
    plain.stop_after_polls(1);
    run_program();
    const BoxPattern box_without = box_pattern;
    std::vector<std::uint8_t> background_without(palette_levels().begin(),
                                                 palette_levels().begin() + 3);

    Machine m;
    m.type_text("x ");
    m.stop_after_polls(1);
    run_program();
    EXPECT_EQ(box_pattern.x1, box_without.x1);
    EXPECT_EQ(box_pattern.y1, box_without.y1);
    EXPECT_EQ(box_pattern.x2, box_without.x2);
    EXPECT_EQ(box_pattern.y2, box_without.y2);
    std::vector<std::uint8_t> background(palette_levels().begin(), palette_levels().begin() + 3);
    EXPECT_NE(background, background_without);
    for (auto level : background) {
        EXPECT_GE(level, 1);
        EXPECT_LE(level, 62);
    }
    for (auto p : frame_pixels())
        ASSERT_EQ(p, 0);
}

// ---- the timed clear ----

constexpr std::int64_t kSlowPollNs = 4'000'000;

using MachineSetup = std::function<void(Machine&)>;

// Runs the program on `m` with slow polls, set up by `setup`, and stops it
// after `stop` polls.
void run_slow(Machine& m, const MachineSetup& setup, std::uint64_t stop) {
    m.set_poll_cost_ns(kSlowPollNs);
    setup(m);
    m.stop_after_polls(stop);
    run_program();
}

// The timed clears that such a run has made when it is stopped.
std::uint64_t timed_clears_at(const MachineSetup& setup, std::uint64_t stop) {
    Machine m;
    run_slow(m, setup, stop);
    return run_counters.timed_clears;
}

// The smallest stop in [lo, hi] for which `reached` holds, or hi. The runs
// are deterministic, so a later stop continues an earlier one and `reached`
// holds from some stop on.
std::uint64_t first_stop(std::uint64_t lo, std::uint64_t hi,
                         const std::function<bool(std::uint64_t)>& reached) {
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (reached(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The number of polls made before the first timed clear ran: the smallest
// stop that sees the clear.
std::uint64_t polls_before_first_clear(const MachineSetup& setup, std::uint64_t limit) {
    const auto cleared = [&](std::uint64_t stop) { return timed_clears_at(setup, stop) > 0; };
    if (!cleared(limit))
        return limit + 1;
    return first_stop(0, limit, cleared);
}

std::int16_t first_interval() {
    Machine m;
    m.type_text("x");
    m.stop_after_polls(1);
    run_program();
    return clear_interval;
}

double seconds_of(std::uint64_t polls) {
    return static_cast<double>(polls) * static_cast<double>(kSlowPollNs) / 1e9;
}

// At 128 polls of 4 ms a pass lasts about half a second.
constexpr double kPassSeconds = 128 * 4e-3 + 0.01;

const MachineSetup kNoKeys = [](Machine& m) { m.type_text("x"); };

TEST(TimedClear, ComesAfterTheDrawnIntervalAndAbandonsThePassAtItsGroup) {
    const std::int16_t interval = first_interval();
    const std::uint64_t polls = polls_before_first_clear(kNoKeys, 200'000 / 4);
    EXPECT_NEAR(seconds_of(polls), interval, kPassSeconds);

    // Stopped at the first poll after the clear: the screen holds the new
    // background and the new box only; the group of the abandoned pass at
    // its advanced position is not drawn.
    Machine m;
    run_slow(m, kNoKeys, polls);
    ASSERT_EQ(run_counters.timed_clears, 1u);
    const auto expected = group_pixels(box_pattern);
    std::set<std::uint8_t> attributes;
    int drawn = 0;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            if (pixel(x, y) == 0)
                continue;
            ++drawn;
            attributes.insert(pixel(x, y));
            EXPECT_EQ(expected.count({x, y}), 1u) << x << "," << y;
        }
    EXPECT_EQ(drawn, static_cast<int>(expected.size()));
    EXPECT_EQ(attributes.size(), 1u);
    EXPECT_GE(clear_interval, 30);
    EXPECT_LE(clear_interval, 120);
}

TEST(TimedClear, NextOneComesTheNewIntervalAfterTheLoopHead) {
    const std::uint64_t first = polls_before_first_clear(kNoKeys, 200'000 / 4);
    Machine m;
    run_slow(m, kNoKeys, first);
    const std::int16_t second_interval = clear_interval;

    const std::uint64_t second = first_stop(first + 1, first + 130'000 / 4, [](std::uint64_t stop) {
        return timed_clears_at(kNoKeys, stop) >= 2;
    });
    EXPECT_NEAR(seconds_of(second - first), second_interval, kPassSeconds);
}

TEST(TimedClear, ComesTheIntervalAfterTheCountdownLastStarted) {
    struct Case {
        const char* name;
        MachineSetup setup;
        double countdown_start;  // seconds
        std::uint64_t limit;
    };
    const Case cases[] = {
        // Two tones of T take about 60 ms of the clock without polls.
        {"T in timed mode leaves the countdown running",
         [](Machine& m) {
             m.type_text("x");
             m.type_key_at(10'000'000'000, KeyText::character('T'));
         },
         0.0, 200'000 / 4},
        {"T in hold starts a full interval again",
         [](Machine& m) {
             m.type_text("xH");
             m.type_key_at(20'000'000'000, KeyText::character('t'));
         },
         20.0, 200'000 / 4},
        // Paused at 5 s for 130 s, longer than any interval: the countdown
        // stood still, and starts in full when the pause ends.
        {"a pause drops the pending clear and restarts the interval",
         [](Machine& m) {
             m.type_text("x");
             m.type_key_at(5'000'000'000, KeyText::character(kReturn));
             m.type_key_at(135'000'000'000, KeyText::character('q'));
         },
         5.0, 300'000 / 4},
    };
    const std::int16_t interval = first_interval();
    for (const auto& c : cases) {
        const std::uint64_t polls = polls_before_first_clear(c.setup, c.limit);
        EXPECT_NEAR(seconds_of(polls), c.countdown_start + interval, 2 * kPassSeconds) << c.name;
    }
}

TEST(TimedClear, HoldAndAPauseInHoldNeverClear) {
    for (const std::string& keys : {std::string("xH"), std::string("xH\rq")}) {
        const std::uint64_t limit = 250'000 / 4;
        const std::uint64_t polls =
            polls_before_first_clear([&](Machine& m) { m.type_text(keys); }, limit);
        EXPECT_EQ(polls, limit + 1) << keys.size();
    }
}

TEST(TimedClear, KeyReadByTheAbandonedPassIsStillActedOn) {
    // S arrives near the end of the wait of the pass that the clear abandons.
    const std::uint64_t plain = polls_before_first_clear(kNoKeys, 200'000 / 4);
    const MachineSetup with_s = [plain](Machine& m) {
        m.type_text("x");
        m.type_key_at(static_cast<std::int64_t>(plain - 1) * kSlowPollNs, KeyText::character('S'));
    };
    const std::uint64_t polls = polls_before_first_clear(with_s, 200'000 / 4);

    // The wait that read S is the one after which the clear ran ...
    EXPECT_EQ(polls, plain);

    // ... and the first pass after the loop head acts on it.
    Machine after;
    run_slow(after, with_s, polls);
    ASSERT_EQ(run_counters.timed_clears, 1u);
    EXPECT_EQ(tone_frequencies(after), (std::vector<int>{1110}));
    EXPECT_EQ(delay_count, 256.0f);
}

}  // namespace
}  // namespace tavrin::testing

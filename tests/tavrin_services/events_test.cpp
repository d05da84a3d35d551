// Keyboard, command line, tones, the interval timer, time of day and random numbers.
#include <cmath>
#include <string>
#include <vector>

#include "tavrin/services/machine.h"
#include "tests/tavrin_services/fixture.h"

namespace tavrin::testing {
namespace {

// Times below are literals: clock tick n begins at the first nanosecond at
// or after n * 65536 / 1193182 s, and n periods of the sound clock last
// n * 2048 / 1193182 s, rounded up to the nanosecond.

// ---- keyboard ----

using Keyboard = Services;

TEST_F(Keyboard, ReadKeyReturnsKeyTextsInTypedOrder) {
    EXPECT_TRUE(read_key().empty());
    machine.type_key(KeyText::extended(59));
    machine.type_key(KeyText{});  // Ctrl+Break gives nothing
    machine.type_text("sS");
    // An extended key reads as two bytes, a zero and its code. The empty key typed behind it uses
    // up no read, so the next one already gives the \"s\".
    const KeyText f1 = read_key();
    ASSERT_EQ(f1.length, 2);
    EXPECT_EQ(f1.bytes[0], 0);
    EXPECT_EQ(f1.bytes[1], 59);
    EXPECT_EQ(read_key(), "s");
    EXPECT_EQ(read_key(), "S");
    EXPECT_TRUE(read_key().empty());
}

TEST_F(Keyboard, CtrlBreakAloneReadsAsNoKey) {
    machine.type_key(KeyText{});
    EXPECT_TRUE(read_key().empty());
    EXPECT_TRUE(read_key().empty());
}

TEST_F(Keyboard, EachPollCostsTheQuantum) {
    machine.set_poll_cost_ns(40'000);
    const std::int64_t start = machine.now_ns();
    for (int i = 0; i < 128; ++i)
        read_key();
    // Nothing but the polls moves the scripted clock here, so the difference is exact: 5.12 ms.
    EXPECT_EQ(machine.now_ns() - start, 128 * 40'000);
    EXPECT_EQ(machine.polls(), 128u);
}

TEST_F(Keyboard, KeyArrivingDuringPollsIsReadOnTheNextPoll) {
    machine.type_key_at(1'000'000, KeyText::character('x'));
    int polls = 0;
    KeyText k;
    while ((k = read_key()).empty())
        ++polls;
    EXPECT_EQ(k, "x");
    // The poll whose own cost carries the clock to 1 ms still comes back empty; the one after it
    // finds the key.
    EXPECT_EQ(polls, 1'000'000 / detail::kPollQuantumNs);
}

TEST_F(Keyboard, WaitKeyPassesOverKeysWithoutACharacter) {
    machine.type_key(KeyText::extended(72));
    machine.type_key(KeyText{});
    machine.type_key_at(2'000'000'000, KeyText::extended(59));
    machine.type_key_at(3'000'000'000, KeyText::character(27));
    EXPECT_EQ(wait_key(), "\x1b");
    // The wait moves the clock straight to the arrival of each key and stops exactly at the Esc,
    // having passed over F1 a second earlier.
    EXPECT_EQ(machine.now_ns(), 3'000'000'000);
}

TEST_F(Keyboard, WaitKeyTakesAKeyTypedBeforeAtOnce) {
    machine.type_text("q");
    EXPECT_EQ(wait_key(), "q");
    EXPECT_EQ(machine.now_ns(), 0);
}

TEST_F(Keyboard, WaitWithNothingLeftInTheScriptStopsTheRun) {
    // With no key left to come the wait could not end, so the machine throws instead of hanging
    // the test.
    EXPECT_THROW(wait_key(), scripted::RunStopped);
}

TEST_F(Keyboard, StopAfterPolls) {
    machine.stop_after_polls(3);
    read_key();
    read_key();
    read_key();
    // The limit counts polls that are still allowed: three go through and the fourth throws.
    EXPECT_THROW(read_key(), scripted::RunStopped);
}

TEST(CommandLine, IsNormalised) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // The arguments are joined with single blanks, leading blanks are dropped, ASCII letters
    // become capitals and a carriage return cuts off the rest. A tab is not a blank here, so it
    // stays even in front; trailing blanks stay too, and the byte E4 is left unchanged.
    const Case cases[] = {
        {{}, ""},
        {{"/p"}, "/P"},
        {{"  /p"}, "/P"},
        {{"", "", "/p"}, "/P"},  // blanks in front, as a shell passes quoted empties
        {{"/p", "x"}, "/P X"},
        {{"/p "}, "/P "},
        {{"a\tb", "c"}, "A\tB C"},
        {{"\t/p"}, "\t/P"},
        {{"/p\rjunk"}, "/P"},
        {{"\xe4z"}, "\xe4Z"},
    };
    for (const Case& c : cases) {
        scripted::ScriptedMachine machine;
        machine.set_arguments(c.arguments);
        start_program();
        EXPECT_EQ(command_line(), c.expected);
    }
}

TEST(BackEndRequests, ARequestToEndRunsTheEndSequenceFromEveryWait) {
    // Where the request is found: a poll, a key wait, the wait for room
    // behind a tone.
    const std::function<void()> waits[] = {
        [] { read_key(); },
        [] { wait_key(); },
        [] { play_tone(4110, 10); },
    };
    for (const auto& wait : waits) {
        scripted::ScriptedMachine machine;
        start_program();
        set_screen_mode(13);
        // Ten units are 330 periods, long enough that the tone in the third case has to wait for
        // room. It also gives the end sequence something to silence.
        play_tone(511, 10);
        machine.request_end();
        // An empty report means an ordinary end with status 0 and no error line.
        EXPECT_EQ(fatal_report(machine, wait), "");
        EXPECT_FALSE(machine.display_open());
        EXPECT_TRUE(machine.tones_silenced());
        EXPECT_EQ(screen_state().mode, 0);
    }
}

// ---- tones ----

using Tones = Services;

TEST_F(Tones, DurationOneIsThirtyThreePeriods) {
    play_tone(1110, 1);
    ASSERT_EQ(machine.tones().size(), 1u);
    const scripted::RecordedTone& t = machine.tones()[0];
    EXPECT_EQ(t.frequency_hz, 1110);
    EXPECT_EQ(t.periods, 33u);
    EXPECT_EQ(t.start_ns, 0);
    EXPECT_EQ(t.length_ns, 56'641'820);  // 33 periods
    EXPECT_NEAR(static_cast<double>(t.length_ns) / 1e6, 56.65, 0.01);
    EXPECT_EQ(machine.now_ns(), 0) << "the first tone returns at once";
}

TEST(ToneLengths, FromTheDuration) {
    // The expected values fit u = 22 * duration, rounded to a whole number with ties to even, then
    // u * 3 / 2 rounded down and limited to 65535. So 0.5 gives u = 11 and 16.5, which becomes 16
    // periods, and 1 gives u = 22 and 33 periods.
    const std::pair<float, std::uint32_t> cases[] = {
        {0.5f, 16},        // u = 11
        {2.0f, 66},        // u = 44
        {0.25f, 9},        // u = 5.5 rounds to even 6
        {0.75f, 24},       // u = 16.5 rounds to even 16
        {0.0f, 0},         // no tone
        {2000.0f, 65535},  // u = 44000, 66000 limited
        {65535.4f, 65535},
    };
    for (const auto& [duration, periods] : cases) {
        scripted::ScriptedMachine machine;
        start_program();
        play_tone(440, duration);
        if (periods == 0) {
            EXPECT_TRUE(machine.tones().empty()) << duration;
        } else {
            ASSERT_EQ(machine.tones().size(), 1u) << duration;
            EXPECT_EQ(machine.tones()[0].periods, periods) << duration;
        }
    }
}

TEST(ToneArguments, IllegalOnes) {
    // The duration is judged after rounding: 65535.5 is refused, while 65535.4 in the table above
    // is accepted. Frequency 36 lies just below the lowest legal pitch, 37.
    const std::pair<std::int16_t, float> cases[] = {
        {440, -0.01f}, {440, 65535.5f}, {440, 70000.0f}, {440, NAN},
        {36, 1.0f},    {1, 1.0f},       {-1, 1.0f},      {-32768, 1.0f},
    };
    for (const auto& [frequency, duration] : cases) {
        scripted::ScriptedMachine machine;
        start_program();
        const std::string out = fatal_report(machine, [&] { play_tone(frequency, duration); });
        EXPECT_NE(out.find("Illegal function call"), std::string::npos)
            << frequency << " " << duration;
        EXPECT_TRUE(machine.tones().empty());
    }
}

TEST(ToneArguments, LegalEdges) {
    // Frequency 0 is legal although 1 to 36 are not: it is a rest, and it is recorded like a tone.
    for (const std::int16_t frequency : {std::int16_t{37}, std::int16_t{32767}, std::int16_t{0}}) {
        scripted::ScriptedMachine machine;
        start_program();
        play_tone(frequency, 1);
        ASSERT_EQ(machine.tones().size(), 1u);
        EXPECT_EQ(machine.tones()[0].frequency_hz, frequency);
    }
}

TEST_F(Tones, SecondToneWaitsUntilTheFirstHasOnePeriodLeft) {
    machine.advance_ns(1'000'000);
    play_tone(4110, 1);
    play_tone(511, 1);
    ASSERT_EQ(machine.tones().size(), 2u);
    const auto& first = machine.tones()[0];
    const auto& second = machine.tones()[1];
    EXPECT_EQ(first.start_ns, 1'000'000);
    // 32 periods are exactly one clock tick, about 54.9 ms.
    EXPECT_EQ(machine.now_ns(), 1'000'000 + 54'925'402);  // 32 periods
    // The call returns while the first tone still has a period to go, yet the second is placed at
    // the first one's end, 56'641'820 ns after its start, and not at the time of the call.
    EXPECT_EQ(second.start_ns, first.start_ns + first.length_ns) << "back to back";
    EXPECT_EQ(second.periods, 33u);
}

TEST_F(Tones, LateWakeUpStillPlacesTheWaitingToneBackToBack) {
    // A busy host wakes the wait for room after the first tone has ended.
    machine.set_oversleep_ns(3'000'000);
    play_tone(4110, 1);
    play_tone(511, 1);
    play_tone(1110, 1);
    ASSERT_EQ(machine.tones().size(), 3u);
    const auto& t = machine.tones();
    EXPECT_GT(machine.now_ns(), t[0].start_ns + t[0].length_ns) << "the wake-up came late";
    // A period lasts about 1.72 ms, so waking 3 ms late overshoots the one period that was left.
    // The starts stay exact because they are taken from the end of the tone before and not from
    // the clock.
    EXPECT_EQ(t[1].start_ns, t[0].start_ns + t[0].length_ns);
    EXPECT_EQ(t[2].start_ns, t[1].start_ns + t[1].length_ns);
}

TEST_F(Tones, ToneAfterTheLastHasEndedStartsAtOnce) {
    play_tone(4110, 1);
    machine.advance_ns(200'000'000);
    play_tone(511, 1);
    EXPECT_EQ(machine.now_ns(), 200'000'000);
    EXPECT_EQ(machine.tones()[1].start_ns, 200'000'000);
}

TEST_F(Tones, EndSequenceSilencesTheTonesAndForgetsThem) {
    // 330 periods, so this tone would still be sounding when the program ends.
    play_tone(4110, 10);
    EXPECT_FALSE(machine.tones_silenced());
    fatal_report([] { end_program(); });
    EXPECT_TRUE(machine.tones_silenced());
    // Nothing is left to wait for: the next tone starts at once.
    play_tone(511, 1);
    // The machine keeps its record of both tones; it is the service that forgets the first one,
    // which is why the second starts at 0.
    ASSERT_EQ(machine.tones().size(), 2u);
    EXPECT_EQ(machine.tones()[1].start_ns, 0);
}

TEST_F(Tones, ArgumentChecksOfTheFrequencyComeAfterTheWait) {
    play_tone(4110, 1);
    fatal_report([] { play_tone(20, 1); });
    // Were the frequency checked first, the clock would still stand at 0.
    EXPECT_EQ(machine.now_ns(), 54'925'402);  // 32 periods
}

// ---- interval timer ----

int g_runs = 0;
// Returns Restart so that the result of check_events also tells whether the handler ran.
Flow count_run() {
    ++g_runs;
    return Flow::Restart;
}

class Timer : public Services {
  protected:
    void SetUp() override {
        // The program must be started before a test sets up its interval. The counter is global
        // and would otherwise carry over from the test before.
        Services::SetUp();
        g_runs = 0;
    }
    // Moves the clock to `ns` and passes one check point.
    Flow check_at(std::int64_t ns) {
        machine.advance_ns(ns - machine.now_ns());
        return check_events();
    }
};

TEST_F(Timer, IntervalInTicks) {
    // Seconds, the ticks of the interval, and where the last of them begins.
    struct Case {
        std::int32_t seconds;
        std::int64_t ticks;
        std::int64_t expiry_ns;
    };
    // The ticks are seconds * 18.2 rounded to the nearest: 3 s gives 54.6 and so 55, 1 s gives
    // 18.2 and so 18. Real ticks come slightly faster than 18.2 a second, so the 546 ticks for 30
    // s are over about 11 ms early.
    const Case cases[] = {
        {30, 546, 29'989'269'031}, {120, 2184, 119'957'076'121},
        {3, 55, 3'020'897'064},    {1, 18, 988'657'221},
        {4, 73, 4'009'554'285},    {86400, 1572480, 86'369'094'806'996},
    };
    for (const auto& [seconds, ticks, expiry_ns] : cases) {
        // A machine of its own lets each case begin at time 0.
        scripted::ScriptedMachine m;
        start_program();
        g_runs = 0;
        start_interval_event(seconds, count_run);
        enable_interval_event();
        // Stops one nanosecond short, so that the two checks enclose the exact start of the expiry
        // tick.
        m.advance_ns(expiry_ns - 1);
        EXPECT_EQ(check_events(), Flow::Proceed);
        EXPECT_EQ(g_runs, 0) << seconds;
        m.advance_ns(1);
        EXPECT_EQ(check_events(), Flow::Restart);
        EXPECT_EQ(g_runs, 1) << seconds;
    }
}

TEST(TimerArguments, SecondsOutOfRangeAreIllegal) {
    // The legal range is 1 to 86400, the seconds of a day; 0 and 86401 lie just outside it.
    for (const std::int32_t seconds : {0, -1, 86401}) {
        scripted::ScriptedMachine machine;
        start_program();
        EXPECT_NE(fatal_report(machine, [&] { start_interval_event(seconds, count_run); })
                      .find("Illegal"),
                  std::string::npos);
    }
}

TEST_F(Timer, ThirtySecondsRunsEvery546Ticks) {
    start_interval_event(30, count_run);
    enable_interval_event();
    check_at(29'989'269'031);      // tick 546
    check_at(59'978'538'061 - 1);  // tick 1092
    EXPECT_EQ(g_runs, 1);
    check_at(59'978'538'061);  // tick 1092
    EXPECT_EQ(g_runs, 2);
}

TEST_F(Timer, NothingCountsBeforeEnable) {
    start_interval_event(3, count_run);
    check_at(5'492'540'116);  // tick 100
    EXPECT_EQ(g_runs, 0);
    enable_interval_event();
    check_at(8'458'511'778);  // tick 154
    EXPECT_EQ(g_runs, 0);
    // The 55 ticks are counted from the enabling at tick 100, so the expiry is at 155.
    check_at(8'513'437'179);  // tick 155
    EXPECT_EQ(g_runs, 1);
}

TEST_F(Timer, DisableDropsADueExpiryAndEnableStartsAFullInterval) {
    start_interval_event(3, count_run);
    enable_interval_event();
    machine.advance_ns(3'295'524'070);  // expired, not yet handled (tick 60)
    // The interval of 55 ticks has run out by tick 60, but no check point has passed yet.
    // Disabling discards that expiry, and the enabling at tick 500 counts afresh to 555.
    disable_interval_event();
    check_at(27'462'700'578);  // tick 500
    EXPECT_EQ(g_runs, 0);
    enable_interval_event();
    check_at(30'428'672'240);  // tick 554
    EXPECT_EQ(g_runs, 0);
    check_at(30'483'597'641);  // tick 555
    EXPECT_EQ(g_runs, 1);
}

TEST_F(Timer, EnableWhileOnKeepsTheCountdown) {
    start_interval_event(3, count_run);
    enable_interval_event();
    machine.advance_ns(2'746'270'058);  // tick 50
    enable_interval_event();
    // A countdown begun again at tick 50 would not end before tick 105.
    check_at(3'020'897'064);  // tick 55
    EXPECT_EQ(g_runs, 1);
}

TEST_F(Timer, StartWhileOnRestartsTheCountdown) {
    start_interval_event(3, count_run);
    enable_interval_event();
    machine.advance_ns(2'746'270'058);  // tick 50
    start_interval_event(3, count_run);
    check_at(5'712'241'721);  // tick 104
    EXPECT_EQ(g_runs, 0);
    // 50 + 55 = 105: unlike a second enabling, a new start gives up the 50 ticks already counted.
    check_at(5'767'167'122);  // tick 105
    EXPECT_EQ(g_runs, 1);
}

TEST_F(Timer, TwoExpiriesBeforeOneCheckRunTheHandlerOnce) {
    start_interval_event(3, count_run);
    enable_interval_event();
    // Expiries at ticks 55 and 110 are both past, but only the fact that one is due is kept, not
    // how many.
    check_at(6'096'719'529);  // tick 111
    EXPECT_EQ(g_runs, 1);
    check_events();
    EXPECT_EQ(g_runs, 1);
    // 165 is 3 * 55: the countdown keeps its rhythm however late the check comes. Counted from the
    // check at tick 111, the next expiry would be at 166.
    check_at(9'062'691'191);  // tick 165
    EXPECT_EQ(g_runs, 2);
}

// Gives the handler, which takes no arguments, access to the clock. The test sets it to its own
// machine before the handler can run.
scripted::ScriptedMachine* g_machine = nullptr;
int g_inner_runs = 0;
// Entered at tick 55, it moves the clock to tick 115 and so past the next expiry at 110, then
// passes a check point of its own.
Flow slow_handler() {
    ++g_runs;
    // An expiry comes while the handler runs; its own check points pass it by.
    g_machine->advance_ns(3'295'524'070);  // tick 60
    if (check_events() == Flow::Restart)
        ++g_inner_runs;
    return Flow::Proceed;
}

TEST_F(Timer, ExpiryDuringTheHandlerRunsAtTheNextCheckPointAfterIt) {
    g_machine = &machine;
    g_inner_runs = 0;
    start_interval_event(3, slow_handler);
    enable_interval_event();
    check_at(3'020'897'064);  // tick 55
    // A nested run would have raised this to 2.
    EXPECT_EQ(g_runs, 1);
    EXPECT_EQ(g_inner_runs, 0);
    check_events();
    // The expiry from tick 110 was held back, not lost, and runs now without the clock moving on.
    EXPECT_EQ(g_runs, 2);
}

TEST_F(Timer, NoHandlerRunsOnceTheEndHasBegun) {
    start_interval_event(3, count_run);
    enable_interval_event();
    machine.advance_ns(3'020'897'064);  // tick 55
    fatal_report([] { end_program(); });
    // The expiry is due at tick 55, yet the check must pass it by, since a handler could otherwise
    // restart a program that is ending.
    EXPECT_EQ(check_events(), Flow::Proceed);
    EXPECT_EQ(g_runs, 0);
}

TEST_F(Timer, CheckWithoutHandlerOrWhenOffDoesNothing) {
    EXPECT_EQ(check_events(), Flow::Proceed);
    enable_interval_event();       // interval 0: a full turn of the 32-bit countdown
    // A full turn is 2^32 ticks, more than seven years, so a million ticks come nowhere near an
    // expiry.
    check_at(54'925'401'154'225);  // tick 1'000'000
    EXPECT_EQ(g_runs, 0);
}

// ---- time of day and random numbers ----

TEST(TimeOfDay, FromTheLocalTimeInHundredths) {
    const struct {
        int h, m, s, c;
        float expected;
    } cases[] = {{0, 0, 0, 0, 0.0f},
                 {12, 0, 0, 50, 43200.5f},
                 {23, 59, 59, 99, 86399.99f},
                 {1, 2, 3, 4, 3723.04f}};
    for (const auto& c : cases) {
        scripted::ScriptedMachine machine;
        machine.set_local_time(c.h, c.m, c.s, c.c);
        // The comparison is exact, so the result must be the float nearest to the time: 1:02:03.04
        // is 3600 + 120 + 3.04 = 3723.04.
        EXPECT_EQ(time_of_day(), c.expected);
    }
}

TEST_F(Services, RandomSequenceFromTheStartSeed) {
    // The start seed 327680 steps to 11837123, and divided by 2^24 that is 0.7055475.
    EXPECT_NEAR(random_unit(), 0.7055475, 5e-8);
    EXPECT_NEAR(random_unit(), 0.5334240, 5e-8);
    EXPECT_NEAR(random_unit(), 0.5795186, 5e-8);
}

TEST_F(Services, RandomValuesStayBelowOne) {
    for (int i = 0; i < 100000; ++i) {
        const float r = random_unit();
        ASSERT_GE(r, 0.0f);
        // The largest seed, 2^24 - 1, fits a float exactly, so the quotient cannot round up to 1.
        ASSERT_LT(r, 1.0f);
    }
}

// The generator's step, to follow the seed from outside.
std::uint32_t next_seed(std::uint32_t s) {
    // The product may wrap at 2^32 without harm, as 2^24 divides 2^32 and the lower 24 bits stay
    // right.
    return (s * 16598013u + 12820163u) % 16777216u;
}

TEST_F(Services, SeedRandomSetsBitsEightToTwentyThreeAndKeepsTheLowByte) {
    random_unit();
    // The first value leaves the seed at B49EC3, so the low byte is C3 and seeding with 1.0 must
    // give 3FF0C3.
    const std::uint32_t low = next_seed(327680) & 0xFF;
    // 1.0 is 3FF0 0000 0000 0000: bytes 4-5 hold 0, bytes 6-7 hold 0x3FF0.
    seed_random(1.0);
    EXPECT_EQ(random_unit(), static_cast<float>(next_seed(0x3FF000 | low)) / 16777216.0f);
    // 43200.5 is 40E5 1810 0000 0000: bytes 4-5 hold 0x1810, bytes 6-7 0x40E5.
    const std::uint32_t low2 = next_seed(0x3FF000 | low) & 0xFF;
    // The two words are combined by exclusive or: 1810 and 40E5 give 58F5, which becomes bits 8 to
    // 23.
    seed_random(43200.5);
    EXPECT_EQ(random_unit(),
              static_cast<float>(next_seed(((0x1810u ^ 0x40E5u) << 8) | low2)) / 16777216.0f);
}

}  // namespace
}  // namespace tavrin::testing

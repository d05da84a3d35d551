// The machine layer apart from files: ticks, the virtual retrace, the DAC,
// the far-memory helpers and the stop signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/pc/dac.h"
#include "cinaro/pc/posix/posix_process.h"
#include "cinaro/pc/posix/stop_signals.h"
#include "cinaro/pc/retrace.h"
#include "cinaro/pc/spare_routines.h"
#include "cinaro/pc/ticks.h"
#include "cinaro/pc/vga.h"
#include "tests/cinaro/rig.h"

namespace cinaro::testing {
namespace {

TEST(Ticks, CountAt70Point344HzFromInstallation) {
    FakeClock clock;
    cinaro::TickService ticks(clock);
    EXPECT_EQ(ticks.getTicks(), 0);
    ticks.installTickHandler();
    ticks.setTickRate();
    clock.now += 1 * kSecond;
    EXPECT_EQ(ticks.getTicks(), 70);
    // 1,000 ticks take 14.2157 s.
    clock.now += 13'215 * kMs;
    EXPECT_EQ(ticks.getTicks(), 999);
    clock.now += 1 * kMs;
    EXPECT_EQ(ticks.getTicks(), 1000);
    clock.now += 3600 * kSecond;
    // 3614.216 s * 1193182 / 16962 = 254,239.9.
    EXPECT_EQ(ticks.getTicks(), 254'239);
}

TEST(Ticks, BiosRateUntilTheRateIsSetAndFrozenAfterRemoval) {
    FakeClock clock;
    cinaro::TickService ticks(clock);
    ticks.installTickHandler();
    clock.now += 10 * kSecond;
    // 18.2065 Hz before setTickRate.
    EXPECT_EQ(ticks.getTicks(), 182);
    ticks.setTickRate();
    clock.now += 1 * kSecond;
    EXPECT_EQ(ticks.getTicks(), 182 + 70);
    ticks.removeTickService();
    clock.now += 100 * kSecond;
    EXPECT_EQ(ticks.getTicks(), 252);
}

TEST(Ticks, ConsistentAcross16BitAndSignedWraps) {
    // Tick n begins at ceil(n * 16962e9 / 1193182) ns.
    auto tickStart = [](std::int64_t n) {
        std::int64_t cycles = n * 16962;
        return cycles / 1193182 * 1'000'000'000 +
               (cycles % 1193182 * 1'000'000'000 + 1193181) / 1193182;
    };
    FakeClock clock;
    cinaro::TickService ticks(clock);
    std::int64_t origin = clock.now;
    ticks.installTickHandler();
    ticks.setTickRate();
    clock.now = origin + tickStart(65536) - 1;
    EXPECT_EQ(ticks.getTicks(), 65535);
    clock.now = origin + tickStart(65536);
    EXPECT_EQ(ticks.getTicks(), 65536);
    // About 353 days in, the count passes 2^31 and reads negative, as the
    // 32-bit counter does; 706 days in it wraps to 0.
    EXPECT_EQ(cinaro::timerPeriodsIn(tickStart(std::int64_t{1} << 31), cinaro::kTickDivisor),
              std::int64_t{1} << 31);
    clock.now = origin + tickStart(std::int64_t{1} << 31);
    EXPECT_EQ(ticks.getTicks(), INT32_MIN);
    clock.now = origin + tickStart(std::int64_t{1} << 32);
    EXPECT_EQ(ticks.getTicks(), 0);
}

TEST(Ticks, TheDeadlineIsReachedExactlyAtTheTimeGiven) {
    FakeClock clock;
    cinaro::TickService ticks(clock);
    const std::int64_t origin = clock.now;
    ticks.installTickHandler();
    ticks.setTickRate();
    // Start points spread over the tick period, across the 16-bit wrap and
    // 300 days in; deadlines from the next tick to far ahead.
    for (std::int64_t start : {0LL, 3LL, 7'108'001LL, 14'215'999LL, 932'000'000'123LL,
                               300LL * 24 * 3600 * kSecond + 5}) {
        for (std::int32_t ahead : {1, 2, 5, 70, 32767}) {
            clock.now = origin + start;
            const std::int32_t deadline = ticks.getTicks() + ahead;
            const std::int64_t reach = ticks.timeTicksReach(deadline);
            clock.now = reach;
            EXPECT_EQ(ticks.getTicks(), deadline) << start << " + " << ahead;
            clock.now = reach - 1;
            EXPECT_EQ(ticks.getTicks(), deadline - 1) << start << " + " << ahead;
        }
    }
    // A deadline met already, or behind a wrap of the signed count: now.
    clock.now = origin + 10 * kSecond;
    EXPECT_EQ(ticks.timeTicksReach(ticks.getTicks()), clock.now);
    EXPECT_EQ(ticks.timeTicksReach(INT32_MIN), clock.now);
}

TEST(Retrace, SleepingToTheDeadlinesRetraceEndsWhereWaitingRetraceByRetraceDoes) {
    // The VGA's loop reads the count at every retrace and stops at the first
    // one at which it has reached the deadline; the sleep goes there at once.
    FakeClock clock;
    cinaro::VirtualRetrace retrace(clock);
    // The tick service starts at some moment of its own, off the retrace
    // grid, as in the program.
    clock.now += 5'123'457;
    cinaro::TickService ticks(clock);
    ticks.installTickHandler();
    ticks.setTickRate();
    const std::int64_t origin = clock.now;
    for (std::int64_t step = 0; step < 3000; ++step) {
        for (int speed : {1, 2, 3, 5, 13, 70}) {
            const std::int64_t start = origin + step * 7'302'011;
            clock.now = start;
            const std::int32_t deadline = ticks.getTicks() + speed;
            std::int64_t stepwise = retrace.nextRetraceAfter(start);
            for (;; ++stepwise) {
                clock.now = retrace.retraceTimeNs(stepwise);
                if (ticks.getTicks() >= deadline) {
                    break;
                }
            }
            clock.now = start;
            const std::int64_t direct =
                retrace.retraceToWaitFor(start, ticks.timeTicksReach(deadline));
            ASSERT_EQ(direct, stepwise) << "step " << step << " speed " << speed;
        }
    }
}

TEST(Retrace, StatusBitIsSetForTheTwoLinesOfTheRetracePulse) {
    FakeClock clock;
    cinaro::VirtualRetrace retrace(clock);
    const std::int64_t r = retrace.retraceTimeNs(3);
    EXPECT_TRUE(retrace.inRetrace(r));
    EXPECT_TRUE(retrace.inRetrace(r + 63'000));
    EXPECT_FALSE(retrace.inRetrace(r + 64'000));
    EXPECT_FALSE(retrace.inRetrace(r - 1));
}

TEST(Retrace, RunsAt70Point086Hz) {
    FakeClock clock;
    cinaro::VirtualRetrace retrace(clock);
    std::int64_t origin = clock.now;
    EXPECT_EQ(retrace.retraceTimeNs(1) - origin, 14'268'123);
    // 70,086.0 retraces in 1000 s: retrace 70,086 comes just before.
    EXPECT_EQ(retrace.nextRetraceAfter(origin + 1000 * kSecond), 70'087);
    EXPECT_EQ(retrace.nextRetraceAfter(origin), 1);
    EXPECT_EQ(retrace.nextRetraceAfter(retrace.retraceTimeNs(5) - 1), 5);
    EXPECT_EQ(retrace.nextRetraceAfter(retrace.retraceTimeNs(5)), 6);
    // A year in, no drift and no overflow.
    std::int64_t year = 365LL * 24 * 3600;
    std::int64_t n = retrace.nextRetraceAfter(origin + year * kSecond);
    EXPECT_NEAR(static_cast<double>(n), static_cast<double>(year) * 25'175'000.0 / (800 * 449),
                1.0);
}

TEST(Retrace, SleepsToTheNextRetraceOnly) {
    FakeClock clock;
    cinaro::VirtualRetrace retrace(clock);
    std::int64_t origin = clock.now;
    EXPECT_EQ(retrace.sleepUntilNext(), 1);
    EXPECT_EQ(clock.now, retrace.retraceTimeNs(1));
    clock.now = origin + 100 * kMs;
    EXPECT_EQ(retrace.sleepUntilNext(), 8);
    EXPECT_EQ(clock.now - origin, 114'144'985);
}

TEST(Retrace, ReadingsRightAfterAWakeGiveTheRetracesTime) {
    FakeClock base;
    cinaro::RetraceAlignedClock clock(base);
    std::int64_t retrace = base.now + 14 * kMs;
    EXPECT_EQ(clock.nowNs(), base.now);
    // Woken 0.7 ms late.
    base.now = retrace + 700'000;
    clock.wokeForRetrace(retrace);
    EXPECT_EQ(clock.nowNs(), retrace);
    base.now += 1'200'000;
    EXPECT_EQ(clock.nowNs(), retrace);
    // Later readings are the clock's own again; time never goes back.
    base.now += 1'000'000;
    EXPECT_EQ(clock.nowNs(), retrace + 2'900'000);
    // A wake before the retrace (cut short by a signal) is not aligned.
    std::int64_t next = base.now + 10 * kMs;
    clock.wokeForRetrace(next);
    EXPECT_EQ(clock.nowNs(), base.now);
}

TEST(Dac, IndexThenThreeLevelsAndTheIndexMovesOn) {
    cinaro::Dac dac;
    dac.writeIndex(255);
    for (int v = 1; v <= 6; ++v) {
        dac.writeData(static_cast<std::uint8_t>(v));
    }
    const auto& l = dac.levels();
    EXPECT_EQ((std::vector<int>{l[765], l[766], l[767]}), (std::vector<int>{1, 2, 3}));
    // Past entry 255 the index wraps to 0.
    EXPECT_EQ((std::vector<int>{l[0], l[1], l[2]}), (std::vector<int>{4, 5, 6}));
    dac.changed = false;
    dac.writeIndex(0);
    dac.writeData(4);
    EXPECT_FALSE(dac.changed);
    // Six bits a level.
    dac.writeData(0xFF);
    EXPECT_EQ(dac.levels()[1], 63);
    EXPECT_TRUE(dac.changed);
}

TEST(Dac, DefaultPaletteOfTheMode) {
    cinaro::Dac dac;
    dac.loadDefaultPalette();
    const auto& l = dac.levels();
    auto entry = [&](int i) { return std::vector<int>{l[3 * i], l[3 * i + 1], l[3 * i + 2]}; };
    EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(6), (std::vector<int>{42, 21, 0}));
    EXPECT_EQ(entry(15), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(entry(16), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(entry(31), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(entry(32), (std::vector<int>{0, 0, 63}));
    EXPECT_EQ(entry(40), (std::vector<int>{63, 0, 0}));
    EXPECT_EQ(entry(44), (std::vector<int>{63, 63, 0}));
    EXPECT_EQ(entry(48), (std::vector<int>{0, 63, 0}));
    EXPECT_EQ(entry(56), (std::vector<int>{31, 31, 63}));
    EXPECT_EQ(entry(104), (std::vector<int>{0, 0, 28}));
    EXPECT_EQ(entry(247), (std::vector<int>{11, 12, 16}));
    EXPECT_EQ(entry(248), (std::vector<int>{0, 0, 0}));
}

TEST(Dac, SixBitLevelsSpanTheEightBitScale) {
    EXPECT_EQ(cinaro::expandDacLevel(0), 0);
    EXPECT_EQ(cinaro::expandDacLevel(63), 255);
    EXPECT_EQ(cinaro::expandDacLevel(32), 130);
    EXPECT_EQ(cinaro::expandDacLevel(1), 4);
}

TEST(FarMemory, EvenNormalisationRoundsTheOffsetUp) {
    using cinaro::FarPointer;
    EXPECT_EQ(cinaro::normalizePointerEven(FarPointer{0x1000, 0x0021}), (FarPointer{0x1002, 0x2}));
    EXPECT_EQ(cinaro::normalizePointerEven(FarPointer{0x1000, 0x0020}), (FarPointer{0x1002, 0x0}));
    // 0xFFFF + 1 wraps to offset 0 within the 16-bit register.
    EXPECT_EQ(cinaro::normalizePointerEven(FarPointer{0x1000, 0xFFFF}), (FarPointer{0x1000, 0x0}));
}

TEST(FarMemory, CopiesRunForwardWithoutOverlapGuard) {
    std::vector<std::uint8_t> area = {1, 2, 3, 4, 5, 6, 7, 8};
    // Onto itself one byte on: the first byte repeats.
    cinaro::copyBytes(std::span(area).first(7), std::span(area).subspan(1), 7);
    EXPECT_EQ(area, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 1}));

    std::vector<std::uint8_t> src = {9, 8, 7, 6, 5};
    std::vector<std::uint8_t> dst(6, 0);
    cinaro::copyEvenBytes(src, dst, 5);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{9, 8, 7, 6, 0, 0}));
    // Never past either area.
    std::fill(dst.begin(), dst.end(), 0);
    cinaro::copyBytes(src, dst, 1000);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 0}));
}

TEST(StopSignals, EachSignalIsNotedAndWakesTheWaitDescriptor) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        cinaro::StopSignals stops;
        stops.install();
        EXPECT_FALSE(stops.requested());
        pollfd wake{stops.wakeDescriptor(), POLLIN, 0};
        EXPECT_EQ(::poll(&wake, 1, 0), 0);
        std::raise(signal);
        EXPECT_TRUE(stops.requested());
        EXPECT_EQ(::poll(&wake, 1, 0), 1);
        // Drained, the descriptor sleeps again; the request stays.
        stops.drain();
        EXPECT_EQ(::poll(&wake, 1, 0), 0);
        EXPECT_TRUE(stops.requested());
        stops.restore();
    }
}

TEST(StopSignals, AStopStartsTheForcedEndWhichRestoreTakesBack) {
    auto alarmHandler = [] {
        struct sigaction now {};
        sigaction(SIGALRM, nullptr, &now);
        return now.sa_handler;
    };
    auto timerLeft = [] {
        itimerval left{};
        getitimer(ITIMER_REAL, &left);
        return left.it_value.tv_sec * 1'000'000L + left.it_value.tv_usec;
    };
    cinaro::StopSignals stops;
    stops.install();
    // Before a stop, SIGALRM is left as it was and no timer runs.
    EXPECT_EQ(alarmHandler(), SIG_DFL);
    EXPECT_EQ(timerLeft(), 0);
    std::raise(SIGTERM);
    EXPECT_NE(alarmHandler(), SIG_DFL);
    EXPECT_GT(timerLeft(), 0);
    EXPECT_LE(timerLeft(), cinaro::kForcedEndSeconds * 1'000'000L);
    // The orderly end is done: nothing is left to end the process later.
    stops.restore();
    EXPECT_EQ(alarmHandler(), SIG_DFL);
    EXPECT_EQ(timerLeft(), 0);
}

TEST(BrokenPipe, AWriteWithoutAReaderFailsInsteadOfEndingTheProcess) {
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    cinaro::ignoreBrokenPipe();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const char byte = 'x';
    errno = 0;
    EXPECT_EQ(::write(ends[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
    sigaction(SIGPIPE, &before, nullptr);
}

TEST(KeyQueue, HoldsSixteenKeystrokesAndGivesEscForEveryReadOnceStopped) {
    cinaro::KeyQueue keys;
    for (std::uint16_t w = 1; w <= 20; ++w) {
        keys.push(w);
    }
    EXPECT_FALSE(keys.escapePending());
    for (std::uint16_t w = 1; w <= 8; ++w) {
        EXPECT_EQ(keys.take(), w);
    }
    keys.push(cinaro::kKeyEsc);
    EXPECT_TRUE(keys.escapePending());
    for (std::uint16_t w = 9; w <= 16; ++w) {
        EXPECT_EQ(keys.take(), w);
    }
    EXPECT_EQ(keys.take(), cinaro::kKeyEsc);
    EXPECT_EQ(keys.take(), 0);
    keys.push(cinaro::kKeySpace);
    keys.requestStop();
    EXPECT_TRUE(keys.escapePending());
    EXPECT_EQ(keys.take(), cinaro::kKeyEsc);
    EXPECT_EQ(keys.take(), cinaro::kKeyEsc);
}

}  // namespace
}  // namespace cinaro::testing

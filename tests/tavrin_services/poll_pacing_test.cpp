// The rests of the keyboard polls, on an injected clock: a host whose clock
// moves by what each poll costs to run and by the rests, and whose display
// presents a changed picture on a 60 Hz grid.
#include "tavrin/services/poll_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin::testing {
namespace {

using detail::PollPacer;
using detail::PollStep;

constexpr std::int64_t kQuantumNs = 50'000;
constexpr std::int64_t kSecondNs = 1'000'000'000;

struct Host {
    PollPacer pacer;
    std::int64_t now = 0;
    // What a poll takes to run, besides its quantum.
    std::int64_t run_ns = 1'000;
    // How late a rest ends.
    std::int64_t late_ns = 0;
    std::int64_t refresh_ns = 16'666'667;
    std::int64_t next_present = 0;
    std::uint64_t version = 0;
    std::uint64_t shown = 0;
    std::uint64_t polls = 0;
    int rests = 0;
    std::vector<std::int64_t> looks;
    struct Present {
        std::int64_t at;
        std::uint64_t version;
    };
    std::vector<Present> presents;

    std::int64_t present_at() const {
        return version != shown ? next_present : PollPacer::kNoPresent;
    }

    void poll() {
        ++polls;
        now += run_ns;
        const PollStep step = pacer.poll(now, kQuantumNs, present_at());
        if (step.action == PollStep::Action::Rest) {
            ASSERT_GT(step.until_ns, now);
            ++rests;
            now = step.until_ns + late_ns;
        }
        if (step.action != PollStep::Action::GoOn)
            look();
    }

    void look() {
        pacer.looked(now);
        looks.push_back(now);
        if (present_at() > now)
            return;
        shown = version;
        presents.push_back({now, version});
        next_present =
            next_present + 2 * refresh_ns > now ? next_present + refresh_ns : now + refresh_ns;
    }

    // Passes of `polls_per_pass` polls and one drawing, for `ns` of the clock.
    void run_passes(int polls_per_pass, std::int64_t ns) {
        const std::int64_t end = now + ns;
        while (now < end) {
            for (int i = 0; i < polls_per_pass; ++i)
                poll();
            ++version;
        }
    }

    std::int64_t longest_gap_between_looks() const {
        std::int64_t gap = looks.empty() ? now : looks.front();
        for (std::size_t i = 1; i < looks.size(); ++i)
            gap = std::max(gap, looks[i] - looks[i - 1]);
        return gap;
    }
};

TEST(PollPacing, PassesOfTheDefaultSpeedKeepTheirPaceAndRestOnceARefresh) {
    Host host;
    host.run_passes(128, 10 * kSecondNs);
    // 128 polls of 50 us: 6.4 ms a pass, 156.25 passes a second.
    EXPECT_NEAR(static_cast<double>(host.version), 1562.5, 2.0);
    EXPECT_NEAR(static_cast<double>(host.polls), 200'000.0, 256.0);
    EXPECT_GE(host.rests, 595);
    EXPECT_LE(host.rests, 605);
    EXPECT_LE(host.longest_gap_between_looks(), 16'666'667 + kQuantumNs);
}

TEST(PollPacing, EachPresentShowsWhatWasDueByItsTime) {
    Host host;
    host.run_passes(128, 2 * kSecondNs);
    ASSERT_GE(host.presents.size(), 118u);
    for (const Host::Present& p : host.presents) {
        // The passes whose 128 polls had their time by the present.
        const double due = static_cast<double>(p.at) / (128.0 * kQuantumNs);
        EXPECT_NEAR(static_cast<double>(p.version), due, 1.0) << "present at " << p.at;
    }
    // The first picture is due after one pass; from then on presents come
    // once a refresh, on its grid.
    EXPECT_EQ(host.presents[0].at, 6'400'000);
    for (std::size_t i = 2; i < host.presents.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(host.presents[i].at - host.presents[i - 1].at),
                    16'666'667.0, 2.0 * 1'000)
            << "present " << i << " at " << host.presents[i].at;
    }
}

TEST(PollPacing, WithoutChangesThePollsRestEveryTwentyMilliseconds) {
    Host host;
    for (int i = 0; i < 200'000; ++i)
        host.poll();
    EXPECT_NEAR(static_cast<double>(host.now), 10.0 * kSecondNs, 50'000.0);
    EXPECT_GE(host.rests, 499);
    EXPECT_LE(host.rests, 500);
    EXPECT_LE(host.longest_gap_between_looks(), PollPacer::kLookIntervalNs + kQuantumNs);
}

TEST(PollPacing, LateWakeUpsArePaidBackUpToTheCredit) {
    struct Case {
        std::int64_t late_ns;
        double passes_per_second;
    };
    // A rest that ends 0.3 ms late costs nothing; one 3 ms late loses the
    // 2 ms beyond the credit, at each of the 60 rests a second.
    const Case cases[] = {{0, 156.25}, {300'000, 156.25}, {3'000'000, 156.25 * 0.88}};
    for (const Case& c : cases) {
        Host host;
        host.late_ns = c.late_ns;
        host.run_passes(128, 10 * kSecondNs);
        EXPECT_NEAR(static_cast<double>(host.version) / 10.0, c.passes_per_second,
                    c.passes_per_second * 0.01)
            << "late by " << c.late_ns;
    }
}

TEST(PollPacing, PollsSlowerThanTheirQuantumNeverRestButStillLook) {
    Host host;
    host.run_ns = 80'000;
    host.run_passes(1, kSecondNs);
    EXPECT_EQ(host.rests, 0);
    EXPECT_NEAR(static_cast<double>(host.presents.size()), 60.0, 1.0);
    EXPECT_LE(host.longest_gap_between_looks(), 16'666'667 + 80'000);
}

TEST(PollPacing, AChangeAfterAStillSpellIsPresentedAtItsOwnTime) {
    Host host;
    for (int i = 0; i < 2'000; ++i)
        host.poll();
    ++host.version;
    while (host.presents.empty())
        host.poll();
    // Drawn after 2000 polls of 50 us, and shown then (the next poll runs 1 us).
    EXPECT_GE(host.presents.back().at, 100'000'000);
    EXPECT_LE(host.presents.back().at, 100'001'000);
    EXPECT_EQ(host.presents.back().version, 1u);
}

}  // namespace
}  // namespace tavrin::testing

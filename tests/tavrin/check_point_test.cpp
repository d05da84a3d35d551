#include <gtest/gtest.h>

#include "tests/tavrin/program_run.h"

namespace tavrin::testing {
namespace {

struct Operation {
    const char* name;
    Flow (*run)();
};

// A timed clear that is due when an operation begins runs at its check
// point instead of it: the operation does nothing of its own and tells its
// caller to go back to the loop head.
TEST(CheckPoint, DueClearReplacesTheOperationBeingEntered) {
    const Operation operations[] = {
        {"choose_new_steps", choose_new_steps},
        {"place_new_box", place_new_box},
        {"draw_box_group", draw_box_group},
        {"new_background", new_background},
    };
    for (const auto& op : operations) {
        scripted::ScriptedMachine m;
        reset_program_state();
        set_screen_mode(13);
        start_interval_event(1, timed_clear);
        enable_interval_event();
        m.advance_ns(1'500'000'000);

        EXPECT_EQ(op.run(), Flow::Restart) << op.name;
        EXPECT_EQ(run_counters.timed_clears, 1u) << op.name;
        // The clear drew 3 + 4 + 1 random values, the operation none.
        std::uint32_t s = ReferenceRandom::kStartSeed;
        for (int i = 0; i < 9; ++i)
            s = ReferenceRandom::next(s);
        EXPECT_EQ(random_unit(), static_cast<float>(s) / 16777216.0f) << op.name;
        // One group, the new box's; steps untouched.
        EXPECT_EQ(box_pattern.colour, 1) << op.name;
        EXPECT_EQ(box_pattern.step_x1, 0) << op.name;
        EXPECT_EQ(box_pattern.step_y2, 0) << op.name;
        EXPECT_GE(box_pattern.x1, 1) << op.name;
        // Handled once: the next check point finds nothing due.
        EXPECT_EQ(check_events(), Flow::Proceed) << op.name;
        EXPECT_EQ(run_counters.timed_clears, 1u) << op.name;
    }
}

TEST(CheckPoint, NothingDueLetsTheOperationRun) {
    scripted::ScriptedMachine m;
    reset_program_state();
    set_screen_mode(13);
    start_interval_event(30, timed_clear);
    enable_interval_event();
    m.advance_ns(29'000'000'000);
    EXPECT_EQ(place_new_box(), Flow::Proceed);
    EXPECT_EQ(run_counters.timed_clears, 0u);
    EXPECT_EQ(box_pattern.colour, 1);
}

}  // namespace
}  // namespace tavrin::testing

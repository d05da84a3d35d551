// The cost of one pass of the main loop on the scripted back end, where a
// poll costs no wall time: what drawing and the logic take, the ceiling of
// the picture's speed at delay_count 1.
#include <benchmark/benchmark.h>

#include "tavrin/main_loop.h"
#include "tavrin/run_counters.h"
#include "tavrin/services/scripted/scripted.h"
#include "tavrin/start_up.h"

namespace {

void run_passes(benchmark::State& state, float delay) {
    std::uint64_t groups = 0;
    for (auto _ : state) {
        tavrin::scripted::ScriptedMachine m;
        m.set_local_time(12, 0, 0, 0);
        m.set_poll_cost_ns(0);
        // F seven times takes the wait from 128 down to 1 poll.
        m.type_text(delay < 2.0f ? "xFFFFFFF" : "x");
        m.stop_after_polls(static_cast<std::uint64_t>(state.range(0)));
        tavrin::reset_program_state();
        try {
            tavrin::start_up();
        } catch (const tavrin::scripted::RunStopped&) {
        }
        groups += tavrin::run_counters.groups_drawn;
    }
    state.counters["groups"] =
        benchmark::Counter(static_cast<double>(groups), benchmark::Counter::kIsRate);
}

void BM_PassesAtDelay1(benchmark::State& state) {
    run_passes(state, 1.0f);
}
void BM_PassesAtDelay128(benchmark::State& state) {
    run_passes(state, 128.0f);
}

BENCHMARK(BM_PassesAtDelay1)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassesAtDelay128)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

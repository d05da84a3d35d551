// The inner operations of the picture on the scripted back end: rectangle
// outlines, a keyboard poll with no key (its work, without the poll's quantum
// of wall time) and an event check with nothing due.
#include <benchmark/benchmark.h>

#include "tavrin/services/scripted/scripted.h"
#include "tavrin/services/services.h"

namespace {

void BM_DrawBoxOutline(benchmark::State& state) {
    tavrin::scripted::ScriptedMachine machine;
    tavrin::start_program();
    tavrin::set_screen_mode(13);
    std::int16_t x = 1;
    std::int16_t y = 1;
    std::int16_t colour = 0;
    for (auto _ : state) {
        // Boxes of the sizes that the pattern draws, about the centre point.
        tavrin::draw_box(static_cast<std::int16_t>(155 + x), static_cast<std::int16_t>(103 + y),
                         static_cast<std::int16_t>(155 - x), static_cast<std::int16_t>(103 - y),
                         colour++);
        x = static_cast<std::int16_t>((x + 7) % 150);
        y = static_cast<std::int16_t>((y + 5) % 101);
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(tavrin::frame_pixels().data());
}
BENCHMARK(BM_DrawBoxOutline);

void BM_ReadKeyNoKey(benchmark::State& state) {
    tavrin::scripted::ScriptedMachine machine;
    machine.set_poll_cost_ns(0);
    tavrin::start_program();
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrin::read_key());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadKeyNoKey);

tavrin::Flow handler() {
    return tavrin::Flow::Restart;
}

void BM_CheckEventsNothingDue(benchmark::State& state) {
    tavrin::scripted::ScriptedMachine machine;
    tavrin::start_program();
    tavrin::start_interval_event(30, handler);
    tavrin::enable_interval_event();
    for (auto _ : state)
        benchmark::DoNotOptimize(tavrin::check_events());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckEventsNothingDue);

}  // namespace

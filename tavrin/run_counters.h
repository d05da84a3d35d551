// Counts of what the loop has done, for tests and benchmarks; the program
// itself never reads them.
#pragma once

#include <cstdint>

namespace tavrin {

struct RunCounters {
    std::uint64_t passes = 0;
    std::uint64_t groups_drawn = 0;
    std::uint64_t timed_clears = 0;
};

extern RunCounters run_counters;

}  // namespace tavrin

// tavrin with the real SDL back end that reports, when it ends, how many
// groups it drew and how many passes it made; bench/tavrin/groups_per_second.py
// runs it under Xvfb.
#include <cstdio>
#include <cstdlib>

#include "tavrin/run_counters.h"
#include "tavrin/services/sdl/sdl_machine.h"
#include "tavrin/start_up.h"

namespace {

void report() {
    std::fprintf(stderr, "groups %llu passes %llu\n",
                 static_cast<unsigned long long>(tavrin::run_counters.groups_drawn),
                 static_cast<unsigned long long>(tavrin::run_counters.passes));
}

}  // namespace

int main(int argc, char** argv) {
    std::atexit(report);
    const auto machine = tavrin::sdl::make_machine(argc, argv);
    tavrin::detail::install_machine(machine.get());
    tavrin::start_up();
}

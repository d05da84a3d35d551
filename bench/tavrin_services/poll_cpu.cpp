// CPU use of the keyboard wait on the SDL back end: makes read_key polls for
// a few seconds of wall time, in groups of `delay_count` polls with a group
// of four outlines between, and reports polls and groups per second and
// user + system time over wall time. With a display the window is open and
// the picture is presented as tavrin's is; without one it runs in the text mode.
//
//   tavrin_services_poll_cpu [seconds] [delay_count]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tavrin/services/sdl/sdl_machine.h"
#include "tavrin/services/services.h"

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int delay_count = argc > 2 ? std::atoi(argv[2]) : 128;
    char* no_args[] = {argv[0], nullptr};
    const auto machine = tavrin::sdl::make_machine(1, no_args);
    tavrin::detail::install_machine(machine.get());
    tavrin::start_program();
    const bool window = std::getenv("DISPLAY") != nullptr;
    if (window)
        tavrin::set_screen_mode(13);

    using Clock = std::chrono::steady_clock;
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    long polls = 0;
    long groups = 0;
    std::int16_t x = 1;
    std::int16_t y = 1;
    std::int16_t colour = 0;
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
        for (int i = 0; i < delay_count; ++i, ++polls)
            tavrin::read_key();
        if (window) {
            ++colour;
            for (const int sx : {1, -1}) {
                for (const int sy : {1, -1}) {
                    tavrin::draw_box(static_cast<std::int16_t>(155 + sx * x),
                                     static_cast<std::int16_t>(103 + sy * y),
                                     static_cast<std::int16_t>(155 + sx * (x + 20)),
                                     static_cast<std::int16_t>(103 + sy * (y + 10)), colour);
                }
            }
            x = static_cast<std::int16_t>((x + 1) % 120);
            y = static_cast<std::int16_t>((y + 1) % 80);
        }
        ++groups;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    std::printf(
        "%s, delay_count %d: %.0f polls/s, %.1f groups/s, %.0f ns wall per poll, CPU %.2f %% of a "
        "core\n",
        window ? "window" : "no window", delay_count, static_cast<double>(polls) / wall,
        static_cast<double>(groups) / wall, wall * 1e9 / static_cast<double>(polls),
        100.0 * cpu / wall);
    std::fflush(stdout);
    tavrin::end_program();
}

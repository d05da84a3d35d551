// A small program on the SDL back end for the end-to-end tests of the
// services: it opens the picture, draws a known pattern, and reports on
// standard output what the keyboard services return.
//
//   services_driver keys    graphics mode; prints "key <bytes>" for each
//                           read_key result; Esc ends through the exit steps,
//                           d draws a green band, p turns the red band blue
//   services_driver pause   graphics mode; waits in wait_key, prints "got <byte>"
//   services_driver tones   text mode; plays 4110, 511 and 1110 Hz, then ends
#include <cstdio>
#include <string_view>

#include "tavrin/services/sdl/sdl_machine.h"
#include "tavrin/services/services.h"

namespace {

void draw_pattern() {
    tavrin::print_line("ready");
    // A red filled band (attribute 40 of the default palette) at x 100-139,
    // y 100-119, by horizontal lines.
    for (std::int16_t y = 100; y < 120; ++y)
        tavrin::draw_line(100, y, 139, y, 40);
    tavrin::draw_box(0, 0, 319, 199, 44);
}

void finish() {
    tavrin::set_screen_mode(0, 0);
    tavrin::clear_screen();
    tavrin::end_program();
}

}  // namespace

int main(int argc, char** argv) {
    const auto machine = tavrin::sdl::make_machine(argc, argv);
    tavrin::detail::install_machine(machine.get());
    tavrin::start_program();
    const std::string_view what = argc > 1 ? argv[1] : "keys";
    if (what == "tones") {
        tavrin::play_tone(4110, 1);
        tavrin::play_tone(511, 1);
        tavrin::play_tone(1110, 1);
        // Let the last tone sound out: polls cost their quantum of time.
        for (int i = 0; i < 8000; ++i)
            tavrin::read_key();
        tavrin::end_program();
    }
    tavrin::set_screen_mode(13);
    draw_pattern();
    std::printf("command line [%s]\n", tavrin::command_line().c_str());
    std::fflush(stdout);
    if (what == "pause") {
        const tavrin::KeyText k = tavrin::wait_key();
        std::printf("got %d\n", static_cast<unsigned char>(k.bytes[0]));
        std::fflush(stdout);
        finish();
    }
    for (;;) {
        const tavrin::KeyText k = tavrin::read_key();
        if (k.empty())
            continue;
        std::printf("key");
        for (int i = 0; i < k.length; ++i)
            std::printf(" %d", static_cast<unsigned char>(k.bytes[i]));
        std::printf("\n");
        std::fflush(stdout);
        if (k == std::string_view("\x1b"))
            finish();
        // d draws a green band at x 200-219, y 50-59; p turns attribute 40 blue.
        if (k == std::string_view("d")) {
            for (std::int16_t y = 50; y < 60; ++y)
                tavrin::draw_line(200, y, 219, y, 48);
        }
        if (k == std::string_view("p"))
            tavrin::set_palette_entry(40, 63 * 65536);
    }
}

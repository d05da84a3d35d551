// Build-time tool: tavrin's icon, its own pattern as the program draws it,
// run headless on the scripted machine with a fixed time of day (so a fixed
// random seed) and a key that passes the start prompt.
//
//   draw_tavrin_icon DIR HEADER
#include <cstdint>
#include <cstdio>

#include "packaging/icons/icon_image.h"
#include "tavrin/main_loop.h"
#include "tavrin/services/scripted/scripted.h"
#include "tavrin/services/services.h"
#include "tavrin/start_up.h"

namespace {

// Polls of the main loop's waits before the picture is taken: with 128 polls
// a pass, some 2000 groups of outlines: a full picture.
constexpr std::uint64_t kPolls = 128 * 2000;
// 6:5 around the pattern's centre (155, 103).
constexpr icons::Region kRegion{35, 0, 240, 200};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_tavrin_icon DIR HEADER\n");
        return 2;
    }
    tavrin::scripted::ScriptedMachine machine;
    machine.set_local_time(21, 4, 10, 0);
    machine.type_key(tavrin::KeyText::character(' '));
    machine.stop_after_polls(kPolls);
    tavrin::reset_program_state();
    try {
        tavrin::start_up();
    } catch (const tavrin::scripted::RunStopped&) {
    } catch (const tavrin::scripted::ProgramEnded& e) {
        std::fprintf(stderr, "draw_tavrin_icon: tavrin ended early with status %d\n", e.status);
        return 1;
    }
    return icons::write_icons(tavrin::frame_pixels(), tavrin::palette_levels(), kRegion, argv[1],
                              "tavrin", argv[2]);
}

#include "tavrin/start_up.h"

#include "tavrin/box_pattern.h"
#include "tavrin/main_loop.h"
#include "tavrin/palette.h"
#include "tavrin/services/services.h"

namespace tavrin {

namespace {

constexpr std::string_view kHelpLines[] = {
    "Tavrin - Draws random solid VGA boxes ",   "Press ESC to end",
    "      Space bar to clear screen ",         "      Return to Pause ",
    "      S to make the display slower.",      "      F to make it Faster.",
    "      T for Timed screen clear (default)", "      H for Hold screen (no timed clear)",
    "Start with Tavrin /p to see palette.",
};

// Rows 13 to 18; each at most 40 characters.
constexpr std::string_view kNoticeLines[] = {
    "In timed mode the screen clears itself",
    "every 30 to 120 seconds.",
    "Any key ends a pause.",
    "Tavrin, a mirrored box display",
    "Written by the Tavrin developers",
    "Free software under the MIT licence",
};

void show_preview() {
    clear_screen();
    // Column i in attribute i; 256 comes out as attribute 0, and the line
    // service clips the rows below 199.
    for (std::int16_t i = 1; i <= 256; ++i)
        draw_line(i, 1, i, 320, i);
    (void)wait_key();
}

}  // namespace

bool wants_preview(std::string_view command_text) {
    return command_text == "/P";
}

void start_up() {
    start_program();
    hide_key_labels();
    set_screen_mode(13);
    for (std::string_view line : kHelpLines)
        print_line(line);
    locate(13, 1);
    for (std::string_view line : kNoticeLines)
        print_line(line);
    locate(23, 1);
    print_text("One Moment please... ");
    print_text("Generating color palette.");
    build_palette();
    load_palette();
    if (wants_preview(command_line()))
        show_preview();
    locate(1, 1, 0);
    locate(23, 1);
    print_text("                             ");
    print_text("Press any key to start.      ");
    // The key only starts the pattern; Esc here does not end the program.
    (void)wait_key();
    clear_screen();
    delay_count = 128.0f;
    seed_random(static_cast<double>(time_of_day()));
    // The timer is not armed yet, so these check points never start a clear.
    (void)new_background();
    (void)choose_new_steps();
    (void)place_new_box();
    clear_interval = next_clear_interval();
    timed_mode = 1;
    main_loop();
}

}  // namespace tavrin

/*
 * Draws group after group until a key ends the program. main_loop arms the timer and repeats pass,
 * which acts on the key that the previous pass's wait left in last_key, waits, then moves and
 * draws the box. A Flow::Restart from any step unwinds to main_loop, which arms the timer again
 * with the current clear_interval. delay_count starts at 0 and must be raised before the loop,
 * since wait makes no poll at 0 and no key would be read.
 */
#include "tavrin/main_loop.h"

#include <algorithm>
#include <cmath>

#include "tavrin/box_pattern.h"
#include "tavrin/palette.h"
#include "tavrin/run_counters.h"

namespace tavrin {

float delay_count = 0.0f;
std::int16_t clear_interval = 0;
std::int16_t timed_mode = 0;
KeyText last_key{};
KeyText key{};
RunCounters run_counters{};

namespace {

constexpr char kEsc = 27;
constexpr char kReturn = 13;

// Every tone of a command lasts one clock tick.
constexpr float kToneTicks = 1.0f;

bool key_is(char upper, char lower) {
    return key == std::string_view(&upper, 1) || key == std::string_view(&lower, 1);
}

bool key_is(char c) {
    return key == std::string_view(&c, 1);
}

// A timed clear at the check point puts the exit off, but last_key still holds Esc, so a later
// pass acts on it again.
[[nodiscard]] Flow exit_sequence() {
    if (check_events() == Flow::Restart)
        return Flow::Restart;
    set_screen_mode(0, 0);
    clear_screen();
    end_program();
}

// timed_mode is left alone, so it tells afterwards whether the timer is to be enabled again.
void pause_for_key() {
    disable_interval_event();
    play_tone(4110, kToneTicks);
    // Any key only ends the pause; it is not a command.
    (void)wait_key();
    play_tone(511, kToneTicks);
    if (timed_mode == 1)
        enable_interval_event();
}

[[nodiscard]] Flow act_on_key() {
    if (key_is(kEsc))
        return exit_sequence();
    if (key_is(' '))
        return new_background();
    if (key_is(kReturn)) {
        pause_for_key();
    } else if (key_is('S', 's')) {
        play_tone(1110, kToneTicks);
        // At 2^127 doubling gives infinity, which min brings back to 2^127.
        delay_count = std::min(delay_count * 2.0f, kLargestDelayCount);
    } else if (key_is('F', 'f')) {
        play_tone(4500, kToneTicks);
        delay_count = std::max(delay_count / 2.0f, 1.0f);
    } else if (key_is('H', 'h')) {
        play_tone(511, kToneTicks);
        play_tone(4111, kToneTicks);
        timed_mode = 0;
        disable_interval_event();
    } else if (key_is('T', 't')) {
        play_tone(4110, kToneTicks);
        play_tone(511, kToneTicks);
        timed_mode = 1;
        enable_interval_event();
    }
    return Flow::Proceed;
}

// Counted in polls, not in time; a key ends it at once.
void wait() {
    const float limit = delay_count;
    // 64 bits, so that the count cannot wrap below a limit of up to 2^127.
    for (std::uint64_t counter = 1; static_cast<double>(counter) <= limit; ++counter) {
        // Overwritten by each poll, so a wait that runs out leaves it empty and the last command
        // is not repeated.
        last_key = read_key();
        if (!last_key.empty())
            return;
    }
}

[[nodiscard]] Flow loop_head() {
    if (check_events() == Flow::Restart)
        return Flow::Restart;
    start_interval_event(clear_interval, timed_clear);
    enable_interval_event();
    return Flow::Proceed;
}

[[nodiscard]] Flow pass() {
    ++run_counters.passes;
    // Both random values are drawn before the key is looked at.
    if (std::floor(11.0 * random_unit()) == 5.0 && choose_new_steps() == Flow::Restart) {
        return Flow::Restart;
    }
    // Floors 0 to 14 pass, 15 chances in 1000; `&&` skips the call otherwise. place_new_box draws
    // a group itself, so such a pass draws two.
    if (std::floor(1000.0 * random_unit()) < 15.0 && place_new_box() == Flow::Restart) {
        return Flow::Restart;
    }
    key = last_key;
    if (act_on_key() == Flow::Restart)
        return Flow::Restart;
    wait();
    advance_box();
    return draw_box_group();
}

}  // namespace

void main_loop() {
    for (;;) {
        if (loop_head() == Flow::Restart)
            continue;
        while (pass() == Flow::Proceed) {
        }
    }
}

Flow new_background() {
    if (check_events() == Flow::Restart)
        return Flow::Restart;
    const PaletteValue blue = nearest(61.0 * random_unit() + 1.0);
    const PaletteValue red = nearest(61.0 * random_unit() + 1.0);
    const PaletteValue green = nearest(61.0 * random_unit() + 1.0);
    // One byte a colour, red lowest: blue 2, green 3 and red 4 give 131072 + 768 + 4 = 131844.
    set_palette_entry(0, 65536 * blue + 256 * green + red);
    clear_screen();
    return Flow::Proceed;
}

std::int16_t next_clear_interval() {
    return nearest(90.0 * random_unit() + 30.0);
}

Flow timed_clear() {
    // The check points passed in here find the handler running and do nothing.
    if (check_events() == Flow::Restart)
        return Flow::Restart;
    if (new_background() == Flow::Restart)
        return Flow::Restart;
    if (place_new_box() == Flow::Restart)
        return Flow::Restart;
    // Set before the return, as loop_head arms the timer with it next.
    clear_interval = next_clear_interval();
    ++run_counters.timed_clears;
    return Flow::Restart;
}

// A new global of this logic needs its line here, or a second run in one process would start with
// the old value.
void reset_program_state() {
    box_pattern = BoxPattern{};
    palette_table = PaletteTable{};
    delay_count = 0.0f;
    clear_interval = 0;
    timed_mode = 0;
    last_key = KeyText{};
    key = KeyText{};
    run_counters = RunCounters{};
}

}  // namespace tavrin

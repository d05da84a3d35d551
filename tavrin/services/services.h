// The machine services of tavrin: screen and text, keyboard, tones, timer
// events, time of day and random numbers. All state is program-wide and
// exists once, as on the original machine; the logic reaches the display,
// the keyboard, the clock and the speaker through these functions only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

// 65536 * blue + 256 * green + red, levels 0-63; -1 leaves an attribute as it is.
using PaletteValue = std::int32_t;
inline constexpr PaletteValue kUnchanged = -1;

// The system timer's input clock and the period of one clock tick.
inline constexpr double kTimerInputHz = 1193182.0;
inline constexpr double kClockTickHz = kTimerInputHz / 65536.0;  // clock_tick: about 54.9 ms

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// What an event check point asks of its caller: go on, or abandon the pass
// and continue at the head of the main loop (the timed clear's return).
enum class Flow { Proceed, Restart };

// A key as the keyboard services return it: empty, one character, or 0 and
// a scan code. Fixed size, so that a poll never allocates.
struct KeyText {
    std::uint8_t length = 0;
    char bytes[2] = {};

    static KeyText character(char c) { return KeyText{1, {c, 0}}; }
    static KeyText extended(std::uint8_t scan_code) {
        return KeyText{2, {0, static_cast<char>(scan_code)}};
    }
    bool empty() const { return length == 0; }
    std::string_view view() const { return {bytes, length}; }
    bool operator==(std::string_view text) const { return view() == text; }
    bool operator==(const KeyText& other) const { return view() == other.view(); }
};

struct Error {
    std::int16_t number = 0;
    std::string_view message;
};
inline constexpr Error kIllegalFunctionCall{5, "Illegal function call"};

// ---- screen and text ----

struct ScreenState {
    std::int16_t mode = 0;  // 0 text, 13 = 320x200 in 256 colours
    std::int16_t columns = 80;
    std::int16_t rows = 25;
    std::int16_t cursor_row = 1;
    std::int16_t cursor_column = 1;  // columns + 1 while a wrap is pending
    std::int16_t window_top = 1;
    std::int16_t window_bottom = 24;
    bool key_labels = false;
    bool cursor_visible = true;
    std::uint8_t text_attribute = 7;
    std::uint8_t fill_attribute = 0;
    bool colour_signal = true;
    bool ending = false;
};

void start_program();
[[noreturn]] void end_program();
void hide_key_labels();
void set_screen_mode(std::int16_t mode, std::optional<std::int16_t> colour_switch = std::nullopt);
void print_text(std::string_view text);
void print_line(std::string_view text);
void locate(std::optional<std::int16_t> row, std::optional<std::int16_t> column = std::nullopt,
            std::optional<std::int16_t> cursor = std::nullopt);
void clear_screen();
void set_palette_entry(std::int16_t attribute, PaletteValue colour);
void set_palette_table(std::span<const PaletteValue> table, std::size_t first);
void draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
               std::int16_t colour);
void draw_box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::int16_t colour);
[[noreturn]] void report_fatal_error(Error error);

// Read access for back ends and tests.
const ScreenState& screen_state();
std::span<const std::uint8_t> frame_pixels();    // 64000 attributes, row by row
std::span<const std::uint8_t> palette_levels();  // 256 x (red, green, blue), 0-63
// The character codes last written into each cell of the text grid, row by
// row (0 where nothing stands); rows and columns as in screen_state().
std::string text_row(int row);

// ---- keyboard ----

KeyText read_key();
KeyText wait_key();
std::string command_line();

// ---- tones ----

void play_tone(std::int16_t frequency_hz, float duration_ticks);

// ---- timer events ----

using EventHandler = Flow (*)();
void start_interval_event(std::int32_t seconds, EventHandler handler);
void enable_interval_event();
void disable_interval_event();
// Runs the handler when an expiry is due; returns what the handler returned
// (Flow::Proceed when nothing ran).
Flow check_events();

// ---- time of day and random numbers ----

float time_of_day();
void seed_random(double value);
float random_unit();

}  // namespace tavrin

// Program start, the end sequence and the fatal-error report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tavrin/services/state.h"

namespace tavrin {
namespace detail {
namespace {

Services g_services;

// Whether start_program has run since the back end was installed: only then
// does the end sequence silence the tones (before the key prompt and the mode
// switch) and stop the interval timer (just before the process ends).
bool g_started = false;

// The segment shown in the error report's address of a failing service.
constexpr std::uint16_t kModuleSegment = 0x1000;

// The mode the program starts in and the end sequence goes back to: the
// terminal's text mode.
struct StartUpMode {
    std::int16_t mode = 0;
    std::int16_t columns = 80;
    std::int16_t rows = 25;
    bool colour_signal = true;
};
constexpr StartUpMode kStartUpMode{};

void take_start_up_mode(ScreenState& st) {
    st.mode = kStartUpMode.mode;
    st.columns = kStartUpMode.columns;
    st.rows = kStartUpMode.rows;
    st.colour_signal = kStartUpMode.colour_signal;
}

[[noreturn]] void run_end_sequence(bool after_fatal_error) {
    Services& s = g_services;
    s.screen.ending = true;
    if (g_started)
        silence_tones();
    if (after_fatal_error && machine().terminals()) {
        machine().write_terminal("\nHit any key to return to system");
        drop_typed_keys();
        machine().wait_terminal_key();
        machine().write_terminal("\n");
    }
    const StartUpMode& m = kStartUpMode;
    if (s.screen.mode != m.mode || s.screen.columns != m.columns || s.screen.rows != m.rows ||
        s.screen.colour_signal != m.colour_signal) {
        if (s.display_open)
            machine().close_display();
        s.display_open = false;
        take_start_up_mode(s.screen);
        s.screen.text_attribute = 7;
        s.screen.fill_attribute = 0;
        s.screen.window_top = 1;
        s.screen.window_bottom = static_cast<std::int16_t>(m.rows - 1);
        s.screen.cursor_row = 1;
        s.screen.cursor_column = 1;
        s.cells.fill(0);
        ++s.version;
    }
    if (g_started)
        stop_interval_timer();
    std::fflush(stdout);
    machine().exit_process(0);
    // A back end's exit does not come back.
    std::abort();
}

}  // namespace

Services& services() {
    return g_services;
}

Machine& machine() {
    return *g_services.machine;
}

void install_machine(Machine* m) {
    g_services = Services{};
    g_services.machine = m;
    g_started = false;
}

void uninstall_machine(Machine* m) {
    if (g_services.machine == m)
        g_services.machine = nullptr;
}

void hand_down_picture() {
    Services& s = g_services;
    if (s.version == s.presented_version)
        return;
    FrameView view;
    view.mode = s.screen.mode;
    view.columns = s.screen.columns;
    view.rows = s.screen.rows;
    view.pixels = s.frame;
    view.palette = s.palette;
    view.cells = s.cells;
    view.glyphs = glyphs();
    view.changed = s.changed;
    view.version = s.version;
    s.machine->present(view);
    s.presented_version = s.version;
    s.changed = ChangedTiles{};
}

void take(const Answer& answer) {
    TypeAhead& q = g_services.type_ahead;
    for (std::size_t i = 0; i < answer.typed.count(); ++i) {
        // A full buffer drops the new key, as the keyboard's own buffer does.
        if (q.count == kTypeAheadCapacity)
            break;
        q.keys[(q.first + q.count) % kTypeAheadCapacity] = answer.typed[i];
        ++q.count;
    }
    if (answer.request == BackEndRequest::EndProgram && !g_services.screen.ending)
        end_program();
}

void drop_typed_keys() {
    g_services.type_ahead = TypeAhead{};
}

void fail(Error error, std::uint16_t location) {
    g_services.fault_location = location;
    report_fatal_error(error);
}

}  // namespace detail

void start_program() {
    detail::Services& s = detail::services();
    detail::take_start_up_mode(s.screen);
    s.screen.key_labels = false;
    s.timer = detail::IntervalTimer{};
    s.timer.ticks_seen = detail::clock_ticks_at(detail::machine().now_ns());
    s.tone_queue = detail::ToneQueue{};
    detail::g_started = true;
}

void end_program() {
    detail::run_end_sequence(false);
}

void report_fatal_error(Error error) {
    detail::Services& s = detail::services();
    // The module name is padded to 8 characters.
    char line[128];
    std::snprintf(line, sizeof line, "%.*s in module TAVRIN   at address %04X:%04X\n",
                  static_cast<int>(error.message.size()), error.message.data(),
                  static_cast<unsigned>(detail::kModuleSegment),
                  static_cast<unsigned>(s.fault_location));
    detail::machine().write_terminal(line);
    detail::run_end_sequence(true);
}

void hide_key_labels() {
    detail::services().screen.key_labels = false;
}

}  // namespace tavrin

// The scripted back end of the services, for tests: the frame, the palette
// and the text grid stay in memory, keys come from a script, the clock is a
// counter that only the script and the services' own waits move on, and
// tones are recorded instead of sounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavrin/services/services.h"

namespace tavrin::scripted {

// Thrown by the scripted back end only: end_program's process exit, and the
// script's own stop. A test's run harness catches them; nothing else does.
struct ProgramEnded {
    int status = 0;
};
struct RunStopped {};

struct RecordedTone {
    int frequency_hz = 0;
    std::int64_t start_ns = 0;   // on the injected clock
    std::int64_t length_ns = 0;  // periods of the sound clock, in nanoseconds
    std::uint32_t periods = 0;
};

class ScriptedMachine {
  public:
    // Installs itself as the machine of the services, with every service's
    // state as at program start (random seed 327680, palette and frame zero).
    ScriptedMachine();
    ~ScriptedMachine();
    ScriptedMachine(const ScriptedMachine&) = delete;
    ScriptedMachine& operator=(const ScriptedMachine&) = delete;

    // Command-line arguments as the shell hands them (without the program name).
    void set_arguments(std::vector<std::string> arguments);
    // Local time returned to time_of_day: hours, minutes, seconds, hundredths.
    void set_local_time(int hours, int minutes, int seconds, int hundredths);
    // Whether set_screen_mode(13) finds a display.
    void set_display_available(bool available);
    // Whether standard input and output are both terminals, which makes the
    // fatal-error report prompt for a key (the next scripted key); off by default.
    void set_terminals(bool both_terminals);

    // A key that is waiting in the type-ahead buffer now.
    void type_key(KeyText key);
    void type_text(std::string_view characters);
    // A key that arrives when the injected clock reaches `at_ns`.
    void type_key_at(std::int64_t at_ns, KeyText key);

    // From now on every poll and wait reports a request to end the program,
    // as the window's close button or a stop signal makes the SDL back end do.
    void request_end();

    // Wall time that one read_key poll costs (the back end's poll quantum).
    void set_poll_cost_ns(std::int64_t cost_ns);
    // How late the services' own waits wake up, as a busy host wakes a
    // sleeping thread late; 0 by default.
    void set_oversleep_ns(std::int64_t late_ns);
    // Moves the injected clock on.
    void advance_ns(std::int64_t ns);
    std::int64_t now_ns() const;

    // Ends the run (throws RunStopped from inside the services) at the
    // first poll or wait after this many read_key polls in all, or when a
    // wait_key finds no key left in the script.
    void stop_after_polls(std::uint64_t polls);
    std::uint64_t polls() const;

    // The tones as play_tone scheduled them, in order.
    const std::vector<RecordedTone>& tones() const;
    // Whether the services have told the back end to silence the tones.
    bool tones_silenced() const;
    // Lines written to the terminal (the fatal-error report).
    const std::string& terminal_output() const;
    bool display_open() const;

  private:
    struct BackEnd;
    std::unique_ptr<BackEnd> back_end_;
};

}  // namespace tavrin::scripted

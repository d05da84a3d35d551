// The contract between the services and a back end: a clock, the cost of a
// keyboard poll, waits, the display, the sound output, the terminal and the
// process. Each back end (scripted, SDL) implements it; the services own all
// state that the program sees and only ask the back end for these steps. What
// a back end reads of the picture is in frame_access.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavrin/services/services.h"

namespace tavrin::detail {

struct LocalTime {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int hundredths = 0;
};

// One tone of the schedule, times on the back end's clock. A tone of 0 Hz
// is a rest: it takes its time but sounds nothing.
struct ScheduledTone {
    int frequency_hz = 0;
    std::int64_t start_ns = 0;
    std::int64_t end_ns = 0;
    std::uint32_t periods = 0;
};

// What a back end found while polling or waiting: a request to end the
// program (the window closed, a stop signal). The services decide what
// becomes of it. A back end ends the process by itself only when its
// display is gone, which leaves nothing to end the program on.
enum class BackEndRequest { None, EndProgram };

class Machine {
  public:
    virtual ~Machine() = default;

    // Monotonic time since the back end was installed.
    virtual std::int64_t now_ns() = 0;

    // One read_key poll: spends the poll quantum and lets the back end hand
    // over keys (deliver_key) and present the picture.
    [[nodiscard]] virtual BackEndRequest poll() = 0;
    // Blocks until a key may have been delivered or a request came.
    [[nodiscard]] virtual BackEndRequest wait_for_key() = 0;
    // Waits until the clock reaches `deadline_ns`, or less when a request came.
    [[nodiscard]] virtual BackEndRequest sleep_until(std::int64_t deadline_ns) = 0;

    // Opens the 320x200 picture; false when there is no display for it.
    virtual bool open_display() = 0;
    // Back to the terminal the program was started from.
    virtual void close_display() = 0;

    // The tone schedule, as the services build it.
    virtual void tone_scheduled(const ScheduledTone& tone) = 0;
    virtual void tones_silenced() = 0;

    virtual void write_terminal(std::string_view text) = 0;
    // Whether standard input and standard output are both terminals.
    virtual bool terminals() = 0;
    // The key prompt's wait: a short pause, typed keys discarded, then one
    // key without echo.
    virtual void wait_terminal_key() = 0;
    [[noreturn]] virtual void exit_process(int status) = 0;

    virtual LocalTime local_time() = 0;
    // The command-line arguments behind the program name.
    virtual const std::vector<std::string>& arguments() = 0;
};

// The wall time that one read_key poll costs: with the wait's 128 polls a
// pass takes about 6.4 ms, some 150 groups of outlines a second.
inline constexpr std::int64_t kPollQuantumNs = 50'000;

// Makes `machine` the back end and puts every service into its state at
// program start. nullptr leaves the services without a back end.
void install_machine(Machine* machine);
// Leaves the services without a back end if `machine` is still theirs.
void uninstall_machine(Machine* machine);

// Hands a key to the type-ahead buffer (in typed order). An empty key text is
// a key that gives nothing; it is taken and dropped by the reads.
void deliver_key(KeyText key);
// Empties the type-ahead buffer.
void drop_typed_keys();

}  // namespace tavrin::detail

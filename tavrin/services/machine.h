// The contract between the services and a back end: a clock, the cost of a
// keyboard poll, waits, the display, the sound output, the terminal and the
// process. Each back end (scripted, SDL) implements it; the services own all
// state that the program sees. Calls go one way only: the picture goes down
// as an argument of present(), and the keys typed come back as the answer
// of poll(), wait_for_key() and sleep_until(). A back end calls no service.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
// display is gone or cannot be drawn, which leaves nothing to end the
// program on.
enum class BackEndRequest { None, EndProgram };

// The keys that arrived, in typed order. As many as the type-ahead buffer
// holds: a key beyond that would find the buffer full and be dropped all the
// same. An empty key text is a key that gives nothing; the reads take and
// drop it.
inline constexpr std::size_t kTypeAheadCapacity = 64;
class TypedKeys {
  public:
    // The slots past count() are never read: leaving them unset keeps the
    // many polls that bring no key cheap.
    TypedKeys() {}

    void add(KeyText key) {
        if (count_ < kTypeAheadCapacity) {
            keys_[count_++] = Slot{key.length,
                                   {static_cast<unsigned char>(key.bytes[0]),
                                    static_cast<unsigned char>(key.bytes[1])}};
        }
    }
    std::size_t count() const { return count_; }
    KeyText operator[](std::size_t i) const {
        const Slot& s = keys_[i];
        return KeyText{s.length, {static_cast<char>(s.bytes[0]), static_cast<char>(s.bytes[1])}};
    }

  private:
    struct Slot {
        std::uint8_t length;
        unsigned char bytes[2];
    };
    Slot keys_[kTypeAheadCapacity];
    std::size_t count_ = 0;
};

// A back end's answer to a poll or a wait.
struct Answer {
    BackEndRequest request = BackEndRequest::None;
    TypedKeys typed;
};

// The text grid, 25 rows of 80 cells, and the 8x8 tiles of the frame.
inline constexpr int kGridColumns = 80;
inline constexpr int kGridRows = 25;
inline constexpr int kTile = 8;
inline constexpr int kTileColumns = 40;
inline constexpr int kTileRows = 25;
// Bit c of row r stands for pixels 8c to 8c+7 of pixel rows 8r to 8r+7.
using ChangedTiles = std::array<std::uint64_t, kTileRows>;

// The picture as the services hand it down. The spans are valid for the
// call only, except `glyphs`, the fixed character set, which lasts as long
// as the program.
struct FrameView {
    std::int16_t mode = 0;
    std::int16_t columns = 80;
    std::int16_t rows = 25;
    std::span<const std::uint8_t> pixels;   // 64000 attributes, row by row
    std::span<const std::uint8_t> palette;  // 256 x (red, green, blue), 0-63
    // The character codes of the text grid, kGridRows rows of kGridColumns (0 = empty).
    std::span<const std::uint8_t> cells;
    // The 8 rows of each character code's glyph, the leftmost pixel in bit 7.
    std::span<const std::uint8_t> glyphs;
    // The tiles of `pixels` changed since the last present.
    ChangedTiles changed{};
    // Grows whenever the frame, the palette, the text grid or the mode changed.
    std::uint64_t version = 0;
};

class Machine {
  public:
    virtual ~Machine() = default;

    // Monotonic time since the back end was installed.
    virtual std::int64_t now_ns() = 0;

    // A picture that differs from the last one handed down; the back end
    // shows it when its display is next due.
    virtual void present(const FrameView& frame) = 0;

    // One read_key poll: spends the poll quantum.
    [[nodiscard]] virtual Answer poll() = 0;
    // Blocks until a key may have arrived or a request came.
    [[nodiscard]] virtual Answer wait_for_key() = 0;
    // Waits until the clock reaches `deadline_ns`, or less when a request came.
    [[nodiscard]] virtual Answer sleep_until(std::int64_t deadline_ns) = 0;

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
    // The key prompt's wait: a short pause, keys typed on the terminal
    // discarded, then one key without echo.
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

}  // namespace tavrin::detail

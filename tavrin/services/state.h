// The program-wide state of the services, shared by their source files.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "tavrin/services/machine.h"
#include "tavrin/services/services.h"
#include "tavrin/services/timer_clock.h"

namespace tavrin::detail {

struct IntervalTimer {
    std::uint32_t interval = 0;
    std::uint32_t countdown = 0;
    bool counting = false;
    bool on = false;
    bool suspended = false;
    // An expiry waits for a check point to run the handler.
    bool due = false;
    bool stopped_for_good = false;
    EventHandler handler = nullptr;
    // Clock ticks already applied to the countdown.
    std::int64_t ticks_seen = 0;
    // When the countdown runs out next, while counting (kNever otherwise);
    // check_events compares the clock with it and does nothing more before then.
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    std::int64_t next_expiry_ns = kNever;
};

struct RandomState {
    std::uint32_t seed = 327680;
};

// The tones in the schedule that may still sound, oldest first.
inline constexpr std::size_t kToneQueueCapacity = 32;
struct ToneQueue {
    std::array<ScheduledTone, kToneQueueCapacity> tones{};
    std::size_t first = 0;
    std::size_t count = 0;
};

struct TypeAhead {
    std::array<KeyText, kTypeAheadCapacity> keys{};
    std::size_t first = 0;
    std::size_t count = 0;
};

struct Services {
    Machine* machine = nullptr;
    ScreenState screen{};
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> frame{};
    std::array<std::uint8_t, 256 * 3> palette{};
    std::array<std::uint8_t, kGridColumns * kGridRows> cells{};
    bool display_open = false;
    std::uint64_t version = 0;
    // The version last handed down to the back end, and the tiles changed since.
    std::uint64_t presented_version = ~std::uint64_t{0};
    ChangedTiles changed{};
    std::uint16_t fault_location = 0;
    IntervalTimer timer{};
    RandomState random{};
    ToneQueue tone_queue{};
    TypeAhead type_ahead{};
};

Services& services();
Machine& machine();

// Hands the picture down to the back end when it changed since the last time;
// called before each poll and wait.
void hand_down_picture();
// Takes a back end's answer: the keys into the type-ahead buffer, then the
// end sequence for a request to end, unless it runs already.
void take(const Answer& answer);
// Empties the type-ahead buffer.
void drop_typed_keys();

// Reports `error` with the location of the failing service.
[[noreturn]] void fail(Error error, std::uint16_t location);

// Marks the tiles of the pixels x0..x1, y0..y1 (inclusive) as changed.
inline void mark_area(Services& s, int x0, int y0, int x1, int y1) {
    const int c0 = x0 / kTile;
    const int c1 = x1 / kTile;
    const std::uint64_t columns = ((std::uint64_t{2} << c1) - 1) & ~((std::uint64_t{1} << c0) - 1);
    for (int r = y0 / kTile; r <= y1 / kTile; ++r)
        s.changed[static_cast<std::size_t>(r)] |= columns;
    ++s.version;
}
inline void mark_all(Services& s) {
    mark_area(s, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

// The steps of the end sequence that belong to the event services.
void silence_tones();
void stop_interval_timer();

// The 8 rows of the glyph of a character code, the leftmost pixel in bit 7.
std::span<const std::uint8_t, 8> glyph(std::uint8_t code);
// All 256 glyphs, one after the other.
std::span<const std::uint8_t> glyphs();

// The standard 256-colour default palette of the 320x200 mode.
std::array<std::uint8_t, 256 * 3> default_palette();

}  // namespace tavrin::detail

// The main loop: key commands, the wait between groups, the new background
// colour and the timed clear.
#pragma once

#include <cstdint>

#include "tavrin/services/services.h"

namespace tavrin {

// Keyboard polls that the wait of a pass makes at most; powers of two only.
extern float delay_count;
// Seconds from arming the interval timer to the next timed clear.
extern std::int16_t clear_interval;
// 1 = timed clear on, 0 = hold.
extern std::int16_t timed_mode;
// What the last poll of a wait returned, and the copy a pass acts on.
extern KeyText last_key;
extern KeyText key;

// Where S stops doubling: the largest power of two a float holds, so that
// F halves it again.
inline constexpr float kLargestDelayCount = 0x1p127f;

// Entered at its head; leaves only through the exit sequence.
[[noreturn]] void main_loop();

[[nodiscard]] Flow new_background();
// A new clear_interval from one random value: 30 to 120 seconds.
[[nodiscard]] std::int16_t next_clear_interval();
// The interval timer's handler; always ends with Flow::Restart, which
// abandons the pass it interrupted and goes back to the loop head.
Flow timed_clear();

// Puts the state of the logic back to its values at program start.
void reset_program_state();

}  // namespace tavrin

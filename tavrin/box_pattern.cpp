#include "tavrin/box_pattern.h"

#include <cmath>

#include "tavrin/run_counters.h"

namespace tavrin {

BoxPattern box_pattern{};

std::int16_t nearest(double value) {
    // nearbyint honours the current rounding mode, which is never changed
    // from round-to-nearest-even in this program.
    return static_cast<std::int16_t>(std::nearbyint(value));
}

namespace {

// A drift of -1, 0 or 1, each with probability one third.
std::int16_t random_step() {
    return static_cast<std::int16_t>(std::floor(3.0 * random_unit() - 1.0));
}

}  // namespace

Flow choose_new_steps() {
    if (check_events() == Flow::Restart)
        return Flow::Restart;
    BoxPattern& b = box_pattern;
    b.step_x1 = random_step();
    b.step_x2 = random_step();
    b.step_y1 = random_step();
    b.step_y2 = random_step();
    b.colour = nearest(221.0 * random_unit());
    return Flow::Proceed;
}

Flow place_new_box() {
    if (check_events() == Flow::Restart)
        return Flow::Restart;
    BoxPattern& b = box_pattern;
    b.x1 = nearest(100.0 * random_unit() + 1.0);
    b.x2 = nearest(100.0 * random_unit() + 1.0);
    b.y1 = static_cast<std::int16_t>(-nearest(static_cast<double>(random_unit()) * b.x1));
    b.y2 = static_cast<std::int16_t>(-nearest(static_cast<double>(random_unit()) * b.x2));
    return draw_box_group();
}

void advance_box() {
    BoxPattern& b = box_pattern;
    // C++ % truncates towards zero: a coordinate reaching +-150 or +-99
    // falls back onto the centre line.
    b.x1 = static_cast<std::int16_t>((b.x1 + b.step_x1) % 150);
    b.y1 = static_cast<std::int16_t>((b.y1 - b.step_y1) % 99);
    b.x2 = static_cast<std::int16_t>((b.x2 + b.step_x2) % 150);
    b.y2 = static_cast<std::int16_t>((b.y2 - b.step_y2) % 99);
}

Flow draw_box_group() {
    if (check_events() == Flow::Restart)
        return Flow::Restart;
    BoxPattern& b = box_pattern;
    b.colour = static_cast<std::int16_t>(b.colour + 1);
    // Passed as 0-255: the drawing services read -1 as the text attribute.
    const auto attribute = static_cast<std::int16_t>(b.colour & 0xFF);
    struct Mirror {
        int sx, sy;
    };
    constexpr Mirror kMirrors[] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (const Mirror m : kMirrors) {
        draw_box(static_cast<std::int16_t>(kCentreX + m.sx * b.x1),
                 static_cast<std::int16_t>(kCentreY + m.sy * b.y1),
                 static_cast<std::int16_t>(kCentreX + m.sx * b.x2),
                 static_cast<std::int16_t>(kCentreY + m.sy * b.y2), attribute);
    }
    ++run_counters.groups_drawn;
    return Flow::Proceed;
}

}  // namespace tavrin

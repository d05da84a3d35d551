// The mirrored box pattern: one box given by two corners, offsets from the
// centre point, drawn with its three mirror images in one attribute.
#pragma once

#include <cstdint>

#include "tavrin/services/services.h"

namespace tavrin {

inline constexpr int kCentreX = 155;
inline constexpr int kCentreY = 103;

struct BoxPattern {
    std::int16_t x1 = 0;
    std::int16_t y1 = 0;
    std::int16_t x2 = 0;
    std::int16_t y2 = 0;
    std::int16_t step_x1 = 0;
    std::int16_t step_y1 = 0;
    std::int16_t step_x2 = 0;
    std::int16_t step_y2 = 0;
    // Raised before every group; its low 8 bits are the group's attribute.
    std::int16_t colour = 0;
};

extern BoxPattern box_pattern;

// Real to integer, as every assignment of a real to an integer converts:
// the nearest integer, halves to the even one.
std::int16_t nearest(double value);

// Each of these begins with an event check point; a Flow::Restart result
// means a timed clear ran there and the operation was not carried out.
[[nodiscard]] Flow choose_new_steps();
[[nodiscard]] Flow place_new_box();
void advance_box();
[[nodiscard]] Flow draw_box_group();

}  // namespace tavrin

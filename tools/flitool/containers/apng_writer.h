// Animated PNG: frames 1 to N, looping for ever, each delay kept as a
// fraction of a second. Written chunk by chunk on zlib, as the libpng of the
// system writes no animation chunks.
#pragma once

#include <cstdint>

#include "tools/flitool/containers/byte_sink.h"
#include "tools/flitool/model/animation.h"

namespace flitool::containers {

// An fcTL delay: numerator / denominator seconds, each 16 bits.
struct ApngDelay {
    std::uint16_t numerator = 0;
    std::uint16_t denominator = 1;
    friend bool operator==(const ApngDelay&, const ApngDelay&) = default;
};

// The delay exactly where both terms fit in 16 bits (every millisecond
// delay up to 65.535 s), otherwise the nearest fraction that fits: a tick is
// 8481/596591 s, whose denominator does not. The nearest is off by less than
// 2 ns for delays up to a second, and by less than 1 part in 100,000 for
// every delay a FLI stores.
ApngDelay apngDelay(model::DelayUnit unit, std::uint32_t delay);

// Writes the animation. When every frame is shown in the same colours the
// file holds palette indices and one palette, otherwise 8-bit RGB. Each
// frame after the first stores only the rectangle that changed since the
// frame before. A pHYs chunk gives the pixel aspect. On failure says why
// in `error`.
bool writeApng(const model::Animation& animation, ByteSink& sink, std::string& error);

}  // namespace flitool::containers

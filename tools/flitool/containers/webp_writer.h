// Animated WebP, lossless, through libwebp's animation encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/flitool/containers/byte_sink.h"
#include "tools/flitool/model/animation.h"

namespace flitool::containers {

// When each frame starts, in whole milliseconds, and as the last entry when
// the last one ends. Each time is rounded from the exact sum of the delays
// before it, so rounding never builds up; a frame is given at least 1 ms, as
// WebP cannot show a frame for no time, and the times after it are kept to
// the exact sums again as soon as they can be.
std::vector<std::int64_t> webpTimeline(const model::Animation& animation);

// Encodes the animation (frames 1 to N, looping for ever) into `out`. On
// failure says why in `error`. The encoder may merge a frame into the one
// before it when they show the same picture, which keeps what is shown and
// when.
bool encodeAnimatedWebp(const model::Animation& animation, std::vector<std::uint8_t>& out,
                        std::string& error);

// The same, written to `sink`.
bool writeAnimatedWebp(const model::Animation& animation, ByteSink& sink, std::string& error);

}  // namespace flitool::containers

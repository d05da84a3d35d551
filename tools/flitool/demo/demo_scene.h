// The demo animation that ships with cinaro: a plasma under a cycling
// palette with a bouncing ball and a title, a burst of static, a black
// frame, a spiral tunnel with a scrolling line of text, and static again
// before it starts over. Between them its frames use every chunk type.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/flitool/containers/fli/encoder.h"

namespace flitool {

// 4 ticks a frame, about 17.6 frames a second.
inline constexpr std::int16_t kDemoSpeed = 4;
inline constexpr int kDemoFrames = 96;

// Hands each picture of the animation in order to `frame`.
void renderDemo(const std::function<void(const Picture&)>& frame);

// The whole FLI file, through the same encoder as `flitool make`.
std::vector<std::uint8_t> buildDemoFli();

}  // namespace flitool

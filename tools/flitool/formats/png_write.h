// 8-bit indexed PNG output through libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tools/flitool/model/animation.h"

namespace flitool {

// Writes `pixels` (height lines of width bytes) enlarged `scale` times by
// repeating pixels, with a PLTE of all 256 entries of `palette` (red, green,
// blue, 0-63 each as the DAC takes them) scaled to 0-255. On failure returns
// false and says why in `error`. A pixel `aspect` other than square goes
// into a pHYs chunk.
bool writeIndexedPng(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                     int height, std::span<const std::uint8_t> palette, int scale,
                     std::string& error, model::PixelAspect aspect = {});

// The same with palette levels 0-255, stored as they are.
bool writeIndexedPng8(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                      int height, std::span<const std::uint8_t> palette, int scale,
                      std::string& error, model::PixelAspect aspect = {});

}  // namespace flitool

// The pixel aspect in a PNG's pHYs chunk, so that viewers show a picture of
// narrow or wide pixels at its true shape.
#pragma once

#include <png.h>

#include <cstdint>

#include "tools/flitool/model/animation.h"

namespace flitool::containers {

// pHYs counts pixels per unit along each axis, unit unknown: a pixel 5 wide
// to 6 tall makes 6 pixels across for every 5 down.
struct PngPhys {
    std::uint32_t perUnitX = 1;
    std::uint32_t perUnitY = 1;
    friend bool operator==(const PngPhys&, const PngPhys&) = default;
};

// In lowest terms; a side of 0 is taken as square.
PngPhys physOfAspect(model::PixelAspect aspect);

// Sets the pHYs of a PNG that libpng writes.
void setPngPixelAspect(png_structp png, png_infop info, model::PixelAspect aspect);

}  // namespace flitool::containers

/*
 * Reduces a pixel's shape to its smallest whole-number ratio and gives it to libpng crosswise, so
 * that 10 by 12 becomes densities of 6 and 5.
 */
#include "tools/flitool/containers/png_aspect.h"

#include <numeric>

namespace flitool::containers {

PngPhys physOfAspect(model::PixelAspect aspect) {
    // Tested first, as gcd(0, 0) is 0.
    if (aspect.width == 0 || aspect.height == 0)
        return {};
    const std::uint32_t common = std::gcd(aspect.width, aspect.height);
    return {aspect.height / common, aspect.width / common};
}

void setPngPixelAspect(png_structp png, png_infop info, model::PixelAspect aspect) {
    const PngPhys phys = physOfAspect(aspect);
    png_set_pHYs(png, info, phys.perUnitX, phys.perUnitY, PNG_RESOLUTION_UNKNOWN);
}

}  // namespace flitool::containers

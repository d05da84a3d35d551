/*
 * Works out how an animation is shown and whether it is consistent. The display half turns stored
 * aspect fields, palette levels and delays into pixel shapes, 8-bit colours and exact fractions of
 * a second. The checking half returns the first fault found as a phrase, or an empty string;
 * checkAnimation joins the shape and frame checks that can also be called one by one. The
 * functions keep no state between calls.
 */
#include "tools/flitool/model/animation.h"

#include <algorithm>
#include <numeric>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/timing.h"

namespace flitool::model {

// Dividing by the common factor lets equal shapes compare equal: fields 12 and 10 share 2 and give
// 5:6, the same as kFliPixelAspect. The zero test comes first, so the divisor is never 0.
PixelAspect flcPixelAspect(std::uint16_t aspectDx, std::uint16_t aspectDy) {
    if (aspectDx == 0 || aspectDy == 0)
        return {};
    const std::uint32_t common = std::gcd(std::uint32_t{aspectDx}, std::uint32_t{aspectDy});
    return {aspectDy / common, aspectDx / common};
}

std::uint8_t displayLevel(PaletteLevels levels, std::uint8_t level) {
    return levels == PaletteLevels::Dac6 ? cinaro::expandDacLevel(level) : level;
}

Palette displayPalette(const Animation& animation, const Frame& frame) {
    Palette out{};
    std::transform(frame.palette.begin(), frame.palette.end(), out.begin(),
                   [&](std::uint8_t v) { return displayLevel(animation.levels, v); });
    return out;
}

// The product is formed in 64 bits, as a large 32-bit delay times the divisor can pass 32 bits.
// For example, 70 ms is 70/1000, reduced to 7/100; a delay of 0 becomes 0/1.
Seconds delaySeconds(DelayUnit unit, std::uint32_t delay) {
    std::uint64_t numerator = delay;
    std::uint64_t denominator = 1000;
    if (unit == DelayUnit::Ticks) {
        numerator *= static_cast<std::uint64_t>(cinaro::kTickDivisor);
        denominator = static_cast<std::uint64_t>(cinaro::kTimerInputHz);
    }
    const std::uint64_t common = std::gcd(numerator, denominator);
    return {numerator / common, denominator / common};
}

// The phrase has no subject, as in "is 0x200 pixels", so the caller can put a name before it.
std::string checkShape(const Animation& header) {
    if (header.width < 1 || header.height < 1)
        return "is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
               " pixels";
    if (header.aspect.width == 0 || header.aspect.height == 0)
        return "has a pixel aspect with a zero side";
    return {};
}

// Expects a header that passed checkShape: a negative side would turn into a huge std::size_t
// here.
std::string checkFrame(const Animation& header, const Frame& frame, std::size_t number) {
    const std::size_t pixels =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    const std::string name = "frame " + std::to_string(number);
    if (frame.pixels.size() != pixels)
        return name + " has " + std::to_string(frame.pixels.size()) + " pixels, not " +
               std::to_string(pixels);
    // Full8 needs no such test, since a byte cannot go past 255.
    if (header.levels == PaletteLevels::Dac6 &&
        std::any_of(frame.palette.begin(), frame.palette.end(),
                    [](std::uint8_t v) { return v > 63; }))
        return name + " has a palette level above 63";
    return {};
}

std::string checkAnimation(const Animation& animation) {
    // A bad size is named before a missing frame, a missing frame before
    // a bad aspect.
    if (animation.width < 1 || animation.height < 1)
        return checkShape(animation);
    if (animation.frames.empty())
        return "has no frames";
    // The size has passed by now, so only the aspect can fail here.
    if (std::string fault = checkShape(animation); !fault.empty())
        return fault;
    for (std::size_t i = 0; i < animation.frames.size(); ++i)
        if (std::string fault = checkFrame(animation, animation.frames[i], i + 1); !fault.empty())
            return fault;
    return {};
}

}  // namespace flitool::model

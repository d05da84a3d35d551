/*
 * Keeps a 768-byte copy of the start-up palette and overwrites it with each palette change it is
 * handed.
 */
#include "tools/flitool/palettes/dac_palette.h"

#include <algorithm>

#include "cinaro/fli/startup_palette.h"

namespace flitool {

DacPalette::DacPalette()
    : levels_(cinaro::startupPalette().begin(), cinaro::startupPalette().end()) {}

void DacPalette::reset() {
    std::copy(cinaro::startupPalette().begin(), cinaro::startupPalette().end(), levels_.begin());
}

void DacPalette::colours(std::uint32_t firstEntry, std::span<const std::uint8_t> levels) {
    // The 8-bit index wraps: entry 300 lands on 44, and a run going past 255 continues at 0. An
    // incomplete triple at the end is ignored.
    auto index = static_cast<std::uint8_t>(firstEntry);
    for (std::size_t at = 0; at + 3 <= levels.size(); at += 3, ++index)
        for (std::size_t i = 0; i < 3; ++i)
            levels_[3 * std::size_t{index} + i] = levels[at + i];
}

}  // namespace flitool

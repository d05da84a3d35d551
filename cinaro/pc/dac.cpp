/*
 * An index write restarts at red, and three data writes then complete one entry.
 */
#include "cinaro/pc/dac.h"

#include <cstddef>

#include "cinaro/fli/startup_palette.h"

namespace cinaro {

void Dac::writeIndex(std::uint8_t index) {
    index_ = index;
    component_ = 0;
}

void Dac::writeData(std::uint8_t level) {
    // The DAC keeps six bits of each level.
    auto value = static_cast<std::uint8_t>(level & 0x3F);
    std::uint8_t& slot = levels_[std::size_t{index_} * 3 + component_];
    // Rewriting an equal level leaves changed as it was.
    if (slot != value) {
        slot = value;
        changed = true;
    }
    if (++component_ == 3) {
        component_ = 0;
        // Eight bits wrap 255 to 0, which keeps slot within levels_.
        ++index_;
    }
}

void Dac::loadDefaultPalette() {
    levels_ = startupPalette();
    changed = true;
}

}  // namespace cinaro

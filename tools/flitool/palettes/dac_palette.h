// The colours a FLI shows: those of the DAC, not of the memory palette.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cinaro/fli/decoder.h"

namespace flitool {

// Takes the palette changes of decoded frames as the DAC does: it starts
// with the mode's start-up colours, and an entry numbered past 255 lands
// on its number's low 8 bits, as the index port takes them. The memory
// palette drops such entries, so a picture made from it differs from the
// window's.
class DacPalette final : public cinaro::PaletteSink {
  public:
    DacPalette();
    void colours(std::uint32_t firstEntry, std::span<const std::uint8_t> levels) override;
    // Back to the start-up colours.
    void reset();

    // 256 entries of red, green, blue, 0-63.
    const std::vector<std::uint8_t>& levels() const { return levels_; }

  private:
    std::vector<std::uint8_t> levels_;
};

}  // namespace flitool

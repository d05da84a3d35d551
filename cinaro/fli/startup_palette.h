// The 256 colours that a switch to the 320x200 256-colour mode loads into
// the VGA's DAC: what a FLI shows for every entry that no FLI_COLOR chunk
// has set yet.
#pragma once

#include <array>
#include <cstdint>

#include "cinaro/fli/fli.h"

namespace cinaro {

// Red, green, blue, 0-63, for entries 0 to 255.
const std::array<std::uint8_t, kPaletteBytes>& startupPalette();

}  // namespace cinaro

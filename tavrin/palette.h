// The palette of eleven colour ramps that the box pattern runs through.
#pragma once

#include <array>

#include "tavrin/services/services.h"

namespace tavrin {

// Entry 0 is never loaded: attribute a takes entry a + 1.
using PaletteTable = std::array<PaletteValue, 257>;

extern PaletteTable palette_table;

// Fills entries 1 to 221 with the ramps; the others stay black.
void build_palette();
// Loads all 256 attributes from the table, starting at entry 1.
void load_palette();

}  // namespace tavrin

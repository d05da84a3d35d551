// The VGA's own way of showing a frame, for the tests: a spin on the input
// status register until vertical retrace, then the frame decoded with its
// colours going to the DAC ports. The player itself sleeps in
// Refresh::waitForRetrace instead of spinning.
#pragma once

#include <cstdint>
#include <span>

#include "cinaro/fli/decoder.h"
#include "cinaro/pc/vga.h"

namespace cinaro::testing {

// Returns once the status register reports vertical retrace.
void waitVerticalRetrace(VgaPorts& vga);

// Writes a FLI_COLOR payload's palette changes into the DAC. Reads stay
// inside `payload`; the DAC index wraps at 8 bits.
void decodeColorToDac(VgaPorts& vga, std::span<const std::uint8_t> payload);

// One wait for vertical retrace before anything is decoded, then the frame,
// its colours going to the DAC before the memory palette.
void decodeFrameForDisplay(Screen& screen, std::span<const std::uint8_t> frame, VgaPorts& vga);

}  // namespace cinaro::testing

/*
 * Busy-waits for the retrace bit, returning at once if already set, and decodes colour payloads
 * through a DacSink.
 */
#include "cinaro/pc/vga.h"

#include "cinaro/fli/decoder.h"
#include "cinaro/pc/dac_sink.h"

namespace cinaro {

void waitVerticalRetrace(VgaPorts& vga) {
    while ((vga.readInputStatus() & kRetraceBit) == 0) {
    }
}

void decodeColorToDac(VgaPorts& vga, std::span<const std::uint8_t> payload) {
    DacSink dac(vga);
    decodeColorToSink(payload, dac);
}

}  // namespace cinaro

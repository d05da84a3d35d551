/*
 * Polls the status port for retrace and hands colour payloads or whole frames to the decoder,
 * through a DacSink that lives only for the one call.
 */
#include "tests/cinaro/support/vga_display.h"

#include "cinaro/pc/dac_sink.h"

namespace cinaro::testing {

void waitVerticalRetrace(VgaPorts& vga) {
    while ((vga.readInputStatus() & kRetraceBit) == 0) {
    }
}

void decodeColorToDac(VgaPorts& vga, std::span<const std::uint8_t> payload) {
    DacSink dac(vga);
    decodeColorToSink(payload, dac);
}

void decodeFrameForDisplay(Screen& screen, std::span<const std::uint8_t> frame, VgaPorts& vga) {
    waitVerticalRetrace(vga);
    DacSink dac(vga);
    decodeFrame(screen, frame, &dac);
}

}  // namespace cinaro::testing

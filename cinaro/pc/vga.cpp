#include "cinaro/pc/vga.h"

#include "cinaro/fli/byte_reader.h"

namespace cinaro {

void waitVerticalRetrace(VgaPorts& vga) {
    while ((vga.readInputStatus() & kRetraceBit) == 0) {
    }
}

void decodeColorToDac(VgaPorts& vga, std::span<const std::uint8_t> payload) {
    ByteReader in(payload);
    const std::uint16_t packets = in.u16();
    // The index port takes 8 bits, so the running index wraps past 255.
    std::uint8_t index = 0;
    for (std::uint32_t p = 0; p < packets; ++p) {
        if (!in.has(2))
            return;
        index = static_cast<std::uint8_t>(index + in.u8Unchecked());
        const std::uint8_t countByte = in.u8Unchecked();
        const unsigned count = countByte ? countByte : 256;
        for (unsigned e = 0; e < count; ++e) {
            // An entry cut off by the end of the payload is not sent.
            if (!in.has(3))
                return;
            vga.writeDacIndex(index++);
            vga.writeDacData(in.u8Unchecked());
            vga.writeDacData(in.u8Unchecked());
            vga.writeDacData(in.u8Unchecked());
        }
    }
}

}  // namespace cinaro

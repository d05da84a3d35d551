#include "cinaro/pc/dac_sink.h"

namespace cinaro {

void DacSink::colours(std::uint32_t firstEntry, std::span<const std::uint8_t> levels) {
    // The index port takes 8 bits, so entries past 255 land on 0 and up; the
    // index is written before every entry, not once a packet.
    auto index = static_cast<std::uint8_t>(firstEntry);
    for (std::size_t at = 0; at + 3 <= levels.size(); at += 3) {
        vga_.writeDacIndex(index++);
        vga_.writeDacData(levels[at]);
        vga_.writeDacData(levels[at + 1]);
        vga_.writeDacData(levels[at + 2]);
    }
}

}  // namespace cinaro

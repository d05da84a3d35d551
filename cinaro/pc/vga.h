// Port-level VGA access: the DAC write index (0x3C8), the DAC data port
// (0x3C9) and input status register 1 (0x3DA, bit 3 = vertical retrace).
// The back ends stand for the ports; tests record the writes.
#pragma once

#include <cstdint>

namespace cinaro {

inline constexpr std::uint8_t kRetraceBit = 0x08;

class VgaPorts {
  public:
    virtual ~VgaPorts() = default;
    virtual void writeDacIndex(std::uint8_t index) = 0;
    virtual void writeDacData(std::uint8_t level) = 0;
    // Bit 3 while vertical retrace is under way. A plain read: on a host the
    // player does not spin on it but sleeps in Refresh::waitForRetrace
    // (cinaro/pc/machine.h).
    virtual std::uint8_t readInputStatus() = 0;
};

}  // namespace cinaro

// Hands the decoder's palette changes to the DAC ports, four writes an
// entry: the index, then red, green and blue.
#pragma once

#include <cstdint>
#include <span>

#include "cinaro/fli/decoder.h"
#include "cinaro/pc/vga.h"

namespace cinaro {

class DacSink final : public PaletteSink {
  public:
    explicit DacSink(VgaPorts& vga) : vga_(vga) {}
    void colours(std::uint32_t firstEntry, std::span<const std::uint8_t> levels) override;

  private:
    VgaPorts& vga_;
};

}  // namespace cinaro

// The VGA's colour table as the host back end keeps it: written through the
// index and data ports, 6 bits a level, read when the picture is presented.
#pragma once

#include <array>
#include <cstdint>

namespace cinaro {

class Dac {
  public:
    // The write index port: the entry that the next three data writes set.
    void writeIndex(std::uint8_t index);
    // Red, green, blue in turn; after blue the index moves on (wrapping).
    void writeData(std::uint8_t level);
    // What a switch to mode 0x13 loads: the VGA's default 256 colours.
    void loadDefaultPalette();

    // Levels 0 to 63, red, green, blue for each of the 256 entries.
    const std::array<std::uint8_t, 768>& levels() const { return levels_; }
    // Set by every change of a level; cleared by whoever presents.
    bool changed = true;

  private:
    std::array<std::uint8_t, 768> levels_{};
    std::uint8_t index_ = 0;
    std::uint8_t component_ = 0;
};

}  // namespace cinaro

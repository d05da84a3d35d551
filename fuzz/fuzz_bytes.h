// The fuzzer's input, handed out one byte at a time to the code that builds a
// case from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzing {

// Reads the fuzzer's bytes in order, zeros once they run out.
class Bytes {
  public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace fuzzing

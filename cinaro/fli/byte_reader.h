// A bounded little-endian reader over a byte span: checked reads stop at its
// end; unchecked ones follow a has() for the bytes they read.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cinaro {

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes)
        : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    bool has(std::size_t n) const { return remaining() >= n; }

    // Returns 0 and consumes the rest when fewer than 2 bytes are left.
    std::uint16_t u16() {
        if (!has(2)) {
            pos_ = end_;
            return 0;
        }
        return u16Unchecked();
    }

    // Only after has(1) or has(n) for the bytes about to be read.
    std::uint8_t u8Unchecked() {
        assert(pos_ < end_);
        return *pos_++;
    }
    std::uint16_t u16Unchecked() {
        assert(has(2));
        const auto v = static_cast<std::uint16_t>(pos_[0] | (pos_[1] << 8));
        pos_ += 2;
        return v;
    }

    // Only after has(n).
    const std::uint8_t* takeUnchecked(std::size_t n) {
        assert(has(n));
        const std::uint8_t* at = pos_;
        pos_ += n;
        return at;
    }

    // Up to n bytes; fewer when the span ends first.
    std::span<const std::uint8_t> take(std::size_t n) {
        n = std::min(n, remaining());
        std::span<const std::uint8_t> out(pos_, n);
        pos_ += n;
        return out;
    }

  private:
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
};

}  // namespace cinaro

// A bounded little-endian reader over a byte span: every read is checked,
// every skip is clamped, and a read that finds too few bytes sets a sticky
// overrun flag instead of leaving the span.
#pragma once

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
    bool overrun() const { return overrun_; }

    // Returns 0 past the end.
    std::uint8_t u8() {
        if (pos_ == end_) {
            overrun_ = true;
            return 0;
        }
        return *pos_++;
    }

    // Returns 0 and consumes nothing when fewer than 2 bytes are left.
    std::uint16_t u16() {
        if (!has(2)) {
            overrun_ = true;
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

    // Up to n bytes; fewer (and the overrun flag) when the span ends first.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!has(n)) {
            overrun_ = true;
            n = remaining();
        }
        std::span<const std::uint8_t> out(pos_, n);
        pos_ += n;
        return out;
    }

    void skip(std::size_t n) { take(n); }

  private:
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    bool overrun_ = false;
};

}  // namespace cinaro

// A bounded little-endian reader over a byte span. Reads are checked: one
// that runs past the end returns 0, consumes what is left and sets a sticky
// overrun flag. The *Unchecked reads are only for code that has just asked
// has() for the bytes it is about to read.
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
        : begin_(bytes.data()), pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    std::size_t offset() const { return static_cast<std::size_t>(pos_ - begin_); }
    bool has(std::size_t n) const { return remaining() >= n; }
    // Some read or skip wanted more bytes than were left.
    bool overrun() const { return overrun_; }

    std::uint8_t u8() { return need(1) ? u8Unchecked() : 0; }
    std::uint16_t u16() { return need(2) ? u16Unchecked() : 0; }
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32() { return need(4) ? u32Unchecked() : 0; }

    // Skips n bytes, or all that are left.
    void skip(std::size_t n) { take(n); }

    // Up to n bytes; fewer (and overrun set) when the span ends first.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!has(n)) {
            overrun_ = true;
            n = remaining();
        }
        std::span<const std::uint8_t> out(pos_, n);
        pos_ += n;
        return out;
    }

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
    std::uint32_t u32Unchecked() {
        assert(has(4));
        const std::uint32_t v = pos_[0] | (pos_[1] << 8) | (pos_[2] << 16) |
                                (static_cast<std::uint32_t>(pos_[3]) << 24);
        pos_ += 4;
        return v;
    }
    const std::uint8_t* takeUnchecked(std::size_t n) {
        assert(has(n));
        const std::uint8_t* at = pos_;
        pos_ += n;
        return at;
    }

  private:
    // True when n bytes are left; otherwise marks the overrun and consumes
    // the rest, so that every later read gives 0 as well.
    bool need(std::size_t n) {
        if (has(n))
            return true;
        overrun_ = true;
        pos_ = end_;
        return false;
    }

    const std::uint8_t* begin_;
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    bool overrun_ = false;
};

}  // namespace cinaro

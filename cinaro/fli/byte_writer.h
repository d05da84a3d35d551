// Builds little-endian byte strings: the encoders' output and the tests'
// hand-made files. Fields whose value is known only later (a chunk's size)
// are written as placeholders and patched.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cinaro {

class ByteWriter {
  public:
    ByteWriter() = default;
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(&out) {}
    // It may point at its own buffer, which a copy would not carry along.
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    std::size_t size() const { return out_->size(); }
    std::vector<std::uint8_t>& bytes() { return *out_; }
    const std::vector<std::uint8_t>& written() const { return *out_; }

    ByteWriter& u8(std::uint8_t v) {
        out_->push_back(v);
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) {
        out_->push_back(static_cast<std::uint8_t>(v));
        out_->push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    ByteWriter& u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        return u16(static_cast<std::uint16_t>(v >> 16));
    }
    ByteWriter& bytes(std::span<const std::uint8_t> v) {
        out_->insert(out_->end(), v.begin(), v.end());
        return *this;
    }
    ByteWriter& zeros(std::size_t n) {
        out_->insert(out_->end(), n, 0);
        return *this;
    }

    void patchU16(std::size_t at, std::uint16_t v) {
        assert(at + 2 <= out_->size());
        (*out_)[at] = static_cast<std::uint8_t>(v);
        (*out_)[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void patchU32(std::size_t at, std::uint32_t v) {
        patchU16(at, static_cast<std::uint16_t>(v));
        patchU16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }

  private:
    std::vector<std::uint8_t> own_;
    std::vector<std::uint8_t>* out_ = &own_;
};

}  // namespace cinaro

// Builds small FLI frames and files byte by byte for tests, including
// deliberately broken ones (sizes that lie, missing bytes).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "cinaro/fli/byte_writer.h"

namespace cinaro::testing {

using Bytes = std::vector<std::uint8_t>;

// The library's writer, taking the plain numbers of hand-written test bytes
// and giving its bytes as a vector.
class ByteWriter : public cinaro::ByteWriter {
  public:
    ByteWriter& u8(unsigned v) {
        cinaro::ByteWriter::u8(static_cast<std::uint8_t>(v));
        return *this;
    }
    ByteWriter& u16(unsigned v) {
        cinaro::ByteWriter::u16(static_cast<std::uint16_t>(v));
        return *this;
    }
    ByteWriter& u32(std::uint32_t v) {
        cinaro::ByteWriter::u32(v);
        return *this;
    }
    ByteWriter& bytes(std::initializer_list<unsigned> vs) {
        for (unsigned v : vs)
            u8(v);
        return *this;
    }
    ByteWriter& bytes(const Bytes& vs) {
        cinaro::ByteWriter::bytes(vs);
        return *this;
    }
    ByteWriter& fill(std::size_t n, unsigned v) {
        for (std::size_t i = 0; i < n; ++i)
            u8(v);
        return *this;
    }
    const Bytes& done() const { return written(); }
    operator Bytes() const { return written(); }
};

class FrameBuilder {
  public:
    // A chunk whose size covers exactly its payload.
    FrameBuilder& chunk(std::uint16_t type, const Bytes& payload) {
        return rawChunk(static_cast<std::uint32_t>(payload.size() + 6), type, payload);
    }
    // A chunk whose stored size may differ from the bytes that follow it.
    FrameBuilder& rawChunk(std::uint32_t size, std::uint16_t type, const Bytes& payload) {
        body_.u32(size).u16(type).bytes(payload);
        ++chunks_;
        return *this;
    }
    // Bytes after the chunks, counted in the frame's size.
    FrameBuilder& tail(const Bytes& bytes) {
        body_.bytes(bytes);
        return *this;
    }
    FrameBuilder& chunkCount(std::int16_t count) {
        chunkCount_ = count;
        return *this;
    }
    FrameBuilder& size(std::int32_t size) {
        size_ = size;
        return *this;
    }
    FrameBuilder& magic(std::uint16_t magic) {
        magic_ = magic;
        return *this;
    }

    Bytes build() const {
        const Bytes& body = body_.done();
        ByteWriter out;
        out.u32(static_cast<std::uint32_t>(
                    size_.value_or(static_cast<std::int32_t>(body.size() + 16))))
            .u16(magic_)
            .u16(static_cast<std::uint16_t>(
                chunkCount_.value_or(static_cast<std::int16_t>(chunks_))))
            .fill(8, 0)
            .bytes(body);
        return out;
    }

  private:
    ByteWriter body_;
    int chunks_ = 0;
    std::optional<std::int16_t> chunkCount_;
    std::optional<std::int32_t> size_;
    std::uint16_t magic_ = 0xF1FA;
};

// A file header of 128 bytes followed by the frames as given.
inline Bytes fliFile(std::int16_t frameCount, std::int16_t speed, const std::vector<Bytes>& frames,
                     std::uint16_t magic = 0xAF11) {
    std::size_t total = 128;
    for (const Bytes& f : frames)
        total += f.size();
    ByteWriter out;
    out.u32(static_cast<std::uint32_t>(total))
        .u16(magic)
        .u16(static_cast<std::uint16_t>(frameCount))
        .u16(320)
        .u16(200)
        .u16(8)
        .u16(0)
        .u16(static_cast<std::uint16_t>(speed))
        .fill(110, 0);
    for (const Bytes& f : frames)
        out.bytes(f);
    return out;
}

// FLI_COLOR payload of one packet.
inline Bytes colorPacket(unsigned skip, unsigned countByte, const Bytes& levels) {
    return ByteWriter().u16(1).u8(skip).u8(countByte).bytes(levels);
}

}  // namespace cinaro::testing

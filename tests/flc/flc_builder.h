// Hand-made FLC files for the tests: a header with the fields a test sets,
// then frames of chunks, each chunk a type and its payload bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "cinaro/fli/byte_writer.h"
#include "cinaro/fli/flc.h"

namespace flitool::testing {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::uint16_t type = 0;
    Bytes payload;
};

using Frame = std::vector<Chunk>;

inline Bytes frameBytes(const Frame& chunks) {
    Bytes out;
    cinaro::ByteWriter w(out);
    w.u32(0).u16(cinaro::kFrameMagic).u16(static_cast<std::uint16_t>(chunks.size())).zeros(8);
    for (const Chunk& c : chunks)
        w.u32(static_cast<std::uint32_t>(6 + c.payload.size())).u16(c.type).bytes(c.payload);
    w.patchU32(0, static_cast<std::uint32_t>(out.size()));
    return out;
}

struct FileShape {
    int width = 8;
    int height = 4;
    std::uint16_t magic = cinaro::kFlcMagic;
    std::uint16_t depth = 8;
    std::uint32_t speedMs = 100;
    std::vector<Bytes> topChunksBeforeFrames;  // whole chunks, header included
    std::vector<Frame> frames;                 // the ring frame too, when wanted
    int frameCount = -1;                       // header field; -1: frames.size() - 1
    bool oframe2Zero = false;
};

// A chunk at top level, with its 6-byte header.
inline Bytes topChunk(std::uint16_t type, std::size_t payloadSize) {
    Bytes out;
    cinaro::ByteWriter w(out);
    w.u32(static_cast<std::uint32_t>(6 + payloadSize)).u16(type).zeros(payloadSize);
    return out;
}

inline Bytes flcFile(const FileShape& shape) {
    Bytes out(cinaro::kFlcHeaderSize);
    cinaro::ByteWriter w(out);
    for (const Bytes& c : shape.topChunksBeforeFrames)
        w.bytes(c);
    const std::size_t oframe1 = out.size();
    std::size_t oframe2 = 0;
    for (std::size_t i = 0; i < shape.frames.size(); ++i) {
        if (i == 1)
            oframe2 = out.size();
        w.bytes(frameBytes(shape.frames[i]));
    }
    const int frames =
        shape.frameCount >= 0 ? shape.frameCount : static_cast<int>(shape.frames.size()) - 1;
    w.patchU32(0, static_cast<std::uint32_t>(out.size()));
    w.patchU16(4, shape.magic);
    w.patchU16(6, static_cast<std::uint16_t>(frames));
    w.patchU16(8, static_cast<std::uint16_t>(shape.width));
    w.patchU16(10, static_cast<std::uint16_t>(shape.height));
    w.patchU16(12, shape.depth);
    w.patchU16(14, 3);
    w.patchU32(16, shape.speedMs);
    w.patchU32(80, static_cast<std::uint32_t>(oframe1));
    w.patchU32(84, shape.oframe2Zero ? 0 : static_cast<std::uint32_t>(oframe2));
    return out;
}

// Payload helpers.
inline Bytes le16(std::initializer_list<unsigned> words) {
    Bytes out;
    cinaro::ByteWriter w(out);
    for (unsigned v : words)
        w.u16(static_cast<std::uint16_t>(v));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// COLOR_256 setting entries 0.. from `levels` (red, green, blue triples).
inline Chunk color256(const Bytes& levels) {
    Bytes payload = le16({1});
    payload.push_back(0);
    payload.push_back(static_cast<std::uint8_t>((levels.size() / 3) & 0xFF));
    payload.insert(payload.end(), levels.begin(), levels.end());
    return {cinaro::FLC_COLOR_256, payload};
}

}  // namespace flitool::testing

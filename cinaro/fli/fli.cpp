#include "cinaro/fli/fli.h"

namespace cinaro {

namespace {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace

FliHeader parseFliHeader(std::span<const std::uint8_t, kFliHeaderSize> bytes) {
    FliHeader h;
    h.magic = le16(bytes.data() + 4);
    h.frameCount = static_cast<std::int16_t>(le16(bytes.data() + 6));
    h.speed = static_cast<std::int16_t>(le16(bytes.data() + 16));
    return h;
}

FrameHeader parseFrameHeader(std::span<const std::uint8_t, kFrameHeaderSize> bytes) {
    FrameHeader h;
    h.size = static_cast<std::int32_t>(le32(bytes.data()));
    h.magic = le16(bytes.data() + 4);
    h.chunkCount = static_cast<std::int16_t>(le16(bytes.data() + 6));
    return h;
}

ChunkHeader parseChunkHeader(std::span<const std::uint8_t, kChunkHeaderSize> bytes) {
    ChunkHeader h;
    h.size = le32(bytes.data());
    h.type = le16(bytes.data() + 4);
    return h;
}

}  // namespace cinaro

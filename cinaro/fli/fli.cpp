/*
 * Parses the file header and judges frame headers; frameBytesRead applies only to headers that
 * frameHeaderFailure accepts.
 */
#include "cinaro/fli/fli.h"

#include "cinaro/fli/byte_reader.h"

namespace cinaro {

FliHeader parseFliHeader(std::span<const std::uint8_t, kFliHeaderSize> bytes) {
    ByteReader in(bytes);
    FliHeader h;
    // Offsets: magic 4, frameCount 6, speed 16; later bytes stay unread.
    in.skip(4);
    h.magic = in.u16();
    h.frameCount = in.s16();
    in.skip(8);
    h.speed = in.s16();
    return h;
}

std::optional<ReaderCheck> frameHeaderFailure(const FrameHeader& header) {
    if (header.magic != kFrameMagic)
        return ReaderCheck::FrameMagic;
    // Compared as signed: a negative size passes here.
    if (header.size >= static_cast<std::int32_t>(kFrameBufferSize))
        return ReaderCheck::FrameSize;
    return std::nullopt;
}

std::size_t frameBytesRead(const FrameHeader& header) {
    // Compared as signed, so that -1 yields 16, not a huge size_t.
    return header.size > static_cast<std::int32_t>(kFrameHeaderSize)
               ? static_cast<std::size_t>(header.size)
               : kFrameHeaderSize;
}

}  // namespace cinaro

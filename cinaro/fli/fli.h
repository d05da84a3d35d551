// FLI file layouts: file header, frame header, chunk header and chunk types.
// Every field is read byte by byte as little-endian; nothing is cast onto
// file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cinaro/fli/byte_reader.h"

namespace cinaro {

inline constexpr std::uint16_t kFliMagic = 0xAF11;
inline constexpr std::uint16_t kFrameMagic = 0xF1FA;

inline constexpr std::size_t kFliHeaderSize = 128;
inline constexpr std::size_t kFrameHeaderSize = 16;
inline constexpr std::size_t kChunkHeaderSize = 6;

// The player's frame buffer; the largest frame it accepts is one byte less.
inline constexpr std::size_t kFrameBufferSize = 65058;
inline constexpr std::int32_t kMaxFrameSize = 65057;

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kPixelCount = 64000;
inline constexpr std::size_t kPaletteBytes = 768;

enum ChunkType : std::uint16_t {
    FLI_COLOR = 11,
    FLI_LC = 12,
    FLI_BLACK = 13,
    FLI_BRUN = 15,
    FLI_COPY = 16,
};

struct FliHeader {
    std::uint16_t magic = 0;
    std::int16_t frameCount = 0;
    std::int16_t speed = 0;
};

struct FrameHeader {
    std::int32_t size = 0;
    std::uint16_t magic = 0;
    std::int16_t chunkCount = 0;
};

struct ChunkHeader {
    std::uint32_t size = 0;
    std::uint16_t type = 0;
};

// A chunk as the inspectors list it.
struct ChunkInfo {
    std::uint32_t offset = 0;  // from the start of the frame
    std::uint32_t size = 0;    // as stored
    std::uint16_t type = 0;
};

// The checks a reader makes, in the order it makes them; a file plays on
// while every one passes.
enum class ReaderCheck : std::uint8_t {
    HeaderBytes = 1,   // the 128 file header bytes can be read
    HeaderMagic,       // the file header's magic is kFliMagic
    FrameHeaderBytes,  // each frame's 16 header bytes can be read
    FrameMagic,        // each frame's magic is kFrameMagic
    FrameSize,         // each frame's size is below kFrameBufferSize
    FrameBytes,        // the rest of each frame can be read
};
inline constexpr ReaderCheck kFirstReaderCheck = ReaderCheck::HeaderBytes;
inline constexpr ReaderCheck kLastReaderCheck = ReaderCheck::FrameBytes;

// The check that a frame header fails (FrameMagic, then FrameSize), or
// nothing when the reader accepts it.
std::optional<ReaderCheck> frameHeaderFailure(const FrameHeader& header);

// The bytes that the reader takes for an accepted frame, its header
// included: its size, or the header alone when the size is below 16
// (negative included), since the reader then reads no more.
std::size_t frameBytesRead(const FrameHeader& header);

// Parsers take exactly the bytes of the layout.
FliHeader parseFliHeader(std::span<const std::uint8_t, kFliHeaderSize> bytes);
// Inline: the frame walk reads one of each for every frame and chunk.
inline FrameHeader parseFrameHeader(std::span<const std::uint8_t, kFrameHeaderSize> bytes) {
    ByteReader in(bytes);
    FrameHeader h;
    h.size = static_cast<std::int32_t>(in.u32());
    h.magic = in.u16();
    h.chunkCount = in.s16();
    return h;
}

inline ChunkHeader parseChunkHeader(std::span<const std::uint8_t, kChunkHeaderSize> bytes) {
    ByteReader in(bytes);
    ChunkHeader h;
    h.size = in.u32();
    h.type = in.u16();
    return h;
}

}  // namespace cinaro

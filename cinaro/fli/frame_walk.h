// The bounded walk over a frame's chunks, shared by the decoders and the
// inspectors of both formats. Each departure from a well-formed frame is
// handed to an optional observer as a Fault; decoding goes on as the chunk
// decoders document. The FLC walk is decodeFlcFrame (flc.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cinaro/fli/decoder.h"

namespace cinaro {

enum class FaultKind : std::uint8_t {
    // Frame level. value: the header's size; detail: bytes given.
    FrameBelowHeader,
    FrameBytesShort,
    // value: chunkCount; detail: chunks found before the frame ended.
    ChunksMissing,
    // Chunk level. detail: bytes left in the frame.
    ChunkHeaderCut,
    // value: the chunk's size; detail: its low 16 bits, the walk's step.
    ChunkSizeOver16Bits,
    // value: the step.
    ChunkSizeBelowHeader,
    // value: the step; detail: bytes left in the frame.
    ChunkPastFrame,
    // value: bytes read past the chunk's size, inside the frame.
    PayloadPastChunk,
    PayloadPastFrame,
    // value: the first entry past 255 that a packet reaches.
    ColorPastLastEntry,
    LcNoLines,
    // value: the line whose writes leave the picture.
    WritePastPicture,
    // value: payload bytes present; detail: bytes wanted.
    CopyShort,
    // FLC only. value: the line reached.
    LineSkipPastBottom,
    LinesPastBottom,
    // value: the word.
    UndefinedOpcode,
    // value: the line.
    WritePastRightEdge,
    // Not a fault: COPY rows padded to 4 bytes.
    CopyRowsPadded,
    Count
};

struct Fault {
    FaultKind kind = FaultKind::FrameBelowHeader;
    std::int64_t value = 0;
    std::int64_t detail = 0;
    // Filled in by the walk for chunk-level faults; -1 for frame-level ones.
    int chunkIndex = -1;
    std::uint32_t chunkOffset = 0;
    std::uint16_t chunkType = 0;
};

class FrameObserver {
  public:
    virtual ~FrameObserver() = default;
    virtual void chunk(int index, std::uint32_t offset, const ChunkHeader& header) = 0;
    virtual void fault(const Fault& fault) = 0;
};

// Where the chunk decoders send their faults; null when nobody listens.
class FaultSink {
  public:
    virtual void report(FaultKind kind, std::int64_t value = 0, std::int64_t detail = 0) = 0;

  protected:
    ~FaultSink() = default;
};

void walkFrame(Screen& screen, std::span<const std::uint8_t> frame, PaletteSink* sink,
               FrameObserver* observer);

// Each returns how many payload bytes it left unread: what stays live in
// the loops anyway.
std::size_t decodeColorToPalette(std::span<const std::uint8_t> payload,
                                 std::span<std::uint8_t> palette, FaultSink* faults);
std::size_t decodeLc(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                     FaultSink* faults);
std::size_t decodeBrun(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                       std::uint16_t lineCount, FaultSink* faults);

}  // namespace cinaro

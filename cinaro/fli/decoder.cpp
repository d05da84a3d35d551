#include "cinaro/fli/decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cinaro/fli/byte_reader.h"
#include "cinaro/fli/frame_walk.h"
#include "cinaro/fli/packets.h"

namespace cinaro {

namespace {

// clearBytes fills in pieces small enough for one segment.
constexpr std::int32_t kClearPieceWords = 32000;

using packets::FliLines;

bool processorHasMaskedMoves() {
#ifndef CINARO_MASKED_MOVES
    return false;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("bmi2");
#endif
}

const bool kProcessorHasMaskedMoves = processorHasMaskedMoves();
bool maskedMovesOn = kProcessorHasMaskedMoves;

#ifdef CINARO_MASKED_MOVES
// The packet loops compiled for MaskedMoves: everything they call is
// inlined, so that the vector moves sit inside the loops.
[[gnu::flatten, CINARO_MASKED_MOVES_TARGET]] std::size_t decodeLcMasked(
    std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels, FaultSink* faults) {
    return packets::decodeLineDelta<FliLines, packets::MaskedMoves>(payload, FliLines(pixels),
                                                                    faults);
}

[[gnu::flatten, CINARO_MASKED_MOVES_TARGET]] std::size_t decodeBrunMasked(
    std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels, std::uint16_t lineCount,
    FaultSink* faults) {
    return packets::decodeByteRun<FliLines, packets::MaskedMoves>(payload, FliLines(pixels),
                                                                  lineCount, faults);
}
#endif

}  // namespace

bool packets::maskedMovesInUse() {
    return maskedMovesOn;
}

bool useMaskedMoves(bool on) {
    maskedMovesOn = on && kProcessorHasMaskedMoves;
    return maskedMovesOn;
}

std::size_t decodeColorToPalette(std::span<const std::uint8_t> payload,
                                 std::span<std::uint8_t> palette, FaultSink* faults) {
    return packets::decodeColor<FaultKind::PayloadPastFrame, false>(payload, palette, faults);
}

void decodeColorToPalette(std::span<const std::uint8_t> payload, std::span<std::uint8_t> palette) {
    decodeColorToPalette(payload, palette, nullptr);
}

void decodeColorToSink(std::span<const std::uint8_t> payload, PaletteSink& sink) {
    ByteReader in(payload);
    const std::uint16_t packets = in.u16();
    std::uint32_t entry = 0;
    for (std::uint32_t p = 0; p < packets; ++p) {
        if (!in.has(2))
            return;
        entry += in.u8Unchecked();
        const std::uint8_t countByte = in.u8Unchecked();
        const std::size_t count = countByte ? countByte : 256;
        const std::size_t whole = std::min(count, in.remaining() / 3);
        if (whole)
            sink.colours(entry, {in.takeUnchecked(3 * whole), 3 * whole});
        if (whole < count)
            return;
        entry += static_cast<std::uint32_t>(count);
    }
}

std::size_t decodeLc(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                     FaultSink* faults) {
#ifdef CINARO_MASKED_MOVES
    if (maskedMovesOn)
        return decodeLcMasked(payload, pixels, faults);
#endif
    return packets::decodeLineDelta(payload, FliLines(pixels), faults);
}

void decodeLc(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels) {
    decodeLc(payload, pixels, nullptr);
}

std::size_t decodeBrun(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                       std::uint16_t lineCount, FaultSink* faults) {
#ifdef CINARO_MASKED_MOVES
    if (maskedMovesOn)
        return decodeBrunMasked(payload, pixels, lineCount, faults);
#endif
    return packets::decodeByteRun(payload, FliLines(pixels), lineCount, faults);
}

void decodeBrun(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                std::uint16_t lineCount) {
    decodeBrun(payload, pixels, lineCount, nullptr);
}

void copyWords(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
               std::uint16_t wordCount) {
    const std::size_t n = std::min({std::size_t{wordCount} * 2, source.size(), destination.size()});
    if (n)
        std::memcpy(destination.data(), source.data(), n);
}

void fillWords(std::uint16_t value, std::span<std::uint8_t> destination, std::uint16_t wordCount) {
    const std::size_t n = std::min(std::size_t{wordCount} * 2, destination.size());
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto high = static_cast<std::uint8_t>(value >> 8);
    if (low == high) {
        if (n)
            std::memset(destination.data(), low, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = (i & 1) ? high : low;
}

void clearBytes(std::span<std::uint8_t> destination, std::int32_t byteCount) {
    std::int32_t words = byteCount / 2;
    std::size_t at = 0;
    while (words > 0 && at < destination.size()) {
        const std::int32_t piece = std::min(words, kClearPieceWords);
        fillWords(0, destination.subspan(at), static_cast<std::uint16_t>(piece));
        at += 2 * static_cast<std::size_t>(piece);
        words -= piece;
    }
}

void decodeBlack(Screen& screen) {
    // The product is unsigned 32-bit; clearBytes takes it as signed.
    const std::uint32_t bytes = std::uint32_t{screen.bytesPerLine} * screen.height;
    clearBytes(screen.pixels, static_cast<std::int32_t>(bytes));
}

namespace {

// What FLI makes of a frame: the player's walk.
class FliWalk {
  public:
    static constexpr bool kBytesShortIsFault = true;

    FliWalk(Screen& screen, PaletteSink* sink) : screen_(screen), sink_(sink) {}

    static int chunkCount(const FrameHeader& header) { return header.chunkCount; }
    static void tooShort(FrameObserver* observer, std::size_t bytes) {
        packets::frameFault(observer, FaultKind::FrameBytesShort,
                            static_cast<std::int64_t>(kFrameHeaderSize),
                            static_cast<std::int64_t>(bytes));
    }
    static std::int64_t belowHeaderDetail(std::size_t bytes) {
        return static_cast<std::int64_t>(bytes);
    }

    std::size_t chunk(const ChunkHeader& chunk, std::span<const std::uint8_t> inFrame,
                      std::size_t offset, std::size_t left, bool more, FaultSink* faults,
                      const packets::ChunkFaults& scoped) {
        using packets::report;
        // The walk steps by the low 16 bits of the size.
        const std::size_t step = chunk.size & 0xFFFF;
        if (step != chunk.size)
            report(faults, FaultKind::ChunkSizeOver16Bits, chunk.size,
                   static_cast<std::int64_t>(step));
        if (step < kChunkHeaderSize)
            report(faults, FaultKind::ChunkSizeBelowHeader, static_cast<std::int64_t>(step));
        // A step past the frame makes this chunk the last.
        if (step > left)
            report(faults, FaultKind::ChunkPastFrame, static_cast<std::int64_t>(step),
                   static_cast<std::int64_t>(left));

        // The frame is the bound of every read: payloads may run on past
        // their chunk's size into the rest of the frame, as the format's
        // walk reads.
        const auto payload = inFrame.subspan(offset + kChunkHeaderSize);
        std::size_t read = 0;
        switch (chunk.type) {
            case FLI_COLOR:
                if (sink_)
                    decodeColorToSink(payload, *sink_);
                read = payload.size() - decodeColorToPalette(payload, screen_.palette, faults);
                break;
            case FLI_LC:
                black_ = false;
                read = payload.size() - lineDelta(payload, faults);
                break;
            case FLI_BLACK:
                // A frame may hold thousands of these in a row; after the
                // first, the picture is black already.
                if (!black_)
                    decodeBlack(screen_);
                black_ = true;
                break;
            case FLI_BRUN:
                black_ = false;
                read = payload.size() - decodeBrun(payload, screen_.pixels, screen_.height, faults);
                break;
            case FLI_COPY:
                black_ = false;
                // 64000 bytes whatever the chunk's size, as far as the frame
                // holds them.
                read =
                    packets::decodeCopy(payload, screen_.pixels, kScreenWidth, kScreenHeight,
                                        faults, more ? nextCopyLength(inFrame, offset, chunk) : 0);
                break;
            default:
                break;
        }
        // Reading on past the chunk's size inside the frame is worth a
        // report of its own; running out of frame has had one.
        if (faults && step >= kChunkHeaderSize && step <= left && read > step - kChunkHeaderSize &&
            !scoped.saw(FaultKind::PayloadPastFrame) && !scoped.saw(FaultKind::CopyShort))
            report(faults, FaultKind::PayloadPastChunk,
                   static_cast<std::int64_t>(read - (step - kChunkHeaderSize)));
        // A step of 0 would bring the walk back to this chunk for every
        // count that is left, each time with the same effect: once is enough.
        return step > left ? 0 : step;
    }

  private:
    // The masked loops are called straight from here, for the call they
    // save on most chunks; the portable ones stay where decodeLc has them.
    std::size_t lineDelta(std::span<const std::uint8_t> payload, FaultSink* faults) {
#ifdef CINARO_MASKED_MOVES
        if (maskedMovesOn)
            return decodeLcMasked(payload, screen_.pixels, faults);
#endif
        return decodeLc(payload, screen_.pixels, faults);
    }

    // The bytes that the chunk after this one copies, when it is a FLI_COPY
    // that the walk reaches; 0 otherwise. Since payloads run on to the end
    // of the frame, a frame of 6-byte FLI_COPY chunks would otherwise copy
    // nearly 64000 bytes for each 6 of its own, each copy over the last.
    static std::size_t nextCopyLength(std::span<const std::uint8_t> inFrame, std::size_t offset,
                                      const ChunkHeader& chunk) {
        const std::size_t step = chunk.size & 0xFFFF;
        const std::size_t next = offset + step;
        if (step == 0 || next + kChunkHeaderSize > inFrame.size())
            return 0;
        const ChunkHeader after = parseChunkHeader(inFrame.subspan(next).first<kChunkHeaderSize>());
        if (after.type != FLI_COPY)
            return 0;
        return std::min(kPixelCount, inFrame.size() - next - kChunkHeaderSize);
    }

    Screen& screen_;
    PaletteSink* sink_;
    // Every pixel is 0 by a FLI_BLACK of this frame, and nothing has
    // written since.
    bool black_ = false;
};

}  // namespace

void walkFrame(Screen& screen, std::span<const std::uint8_t> frame, PaletteSink* sink,
               FrameObserver* observer) {
    FliWalk walk(screen, sink);
    packets::walkChunks(frame, observer, walk);
}

void decodeFrame(Screen& screen, std::span<const std::uint8_t> frame, PaletteSink* sink) {
    walkFrame(screen, frame, sink, nullptr);
}

}  // namespace cinaro

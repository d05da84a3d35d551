#include "cinaro/fli/decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cinaro/fli/byte_reader.h"
#include "cinaro/fli/frame_walk.h"

namespace cinaro {

namespace {

// FLI_LC and FLI_BRUN step from line to line by the mode's fixed pitch.
constexpr std::size_t kLinePitch = 320;
// FLI_COPY moves the whole picture as 16-bit words.
constexpr std::uint16_t kCopyWords = 32000;
// clearBytes fills in pieces small enough for one segment.
constexpr std::int32_t kClearPieceWords = 32000;

void report(FaultSink* faults, FaultKind kind, std::int64_t value = 0, std::int64_t detail = 0) {
    if (faults)
        faults->report(kind, value, detail);
}

// Runs and literals are at most 128 bytes. Inlined as a rep-prefixed string
// instruction (what compilers make of a short memcpy or memset of variable
// length) or called in the C library they are slow to start; fixed-size
// blocks become plain vector moves. Past the first block the stores are
// 16-byte aligned, so that none of them straddles two cache lines; the first
// and the last block may overlap the ones beside them and write the same
// bytes again.
using Block16 = std::uint64_t __attribute__((vector_size(16)));

inline std::size_t firstAlignedOffset(const std::uint8_t* to) {
    return 16 - (reinterpret_cast<std::uintptr_t>(to) & 15);
}

inline void copyShort(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 16) {
        __builtin_memcpy(to, from, 16);
        for (std::size_t i = firstAlignedOffset(to); i + 16 <= n; i += 16)
            __builtin_memcpy(to + i, from + i, 16);
        __builtin_memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        __builtin_memcpy(to, from, 8);
        __builtin_memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        __builtin_memcpy(to, from, 4);
        __builtin_memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

inline void fillShort(std::uint8_t* to, std::uint8_t value, std::size_t n) {
    const std::uint64_t word = 0x0101010101010101ull * value;
    if (n >= 16) {
        // A vector value stays in a register; an array would be stored to
        // the stack and read back for every block.
        const Block16 block = {word, word};
        __builtin_memcpy(to, &block, 16);
        for (std::size_t i = firstAlignedOffset(to); i + 16 <= n; i += 16)
            __builtin_memcpy(to + i, &block, 16);
        __builtin_memcpy(to + n - 16, &block, 16);
    } else if (n >= 8) {
        __builtin_memcpy(to, &word, 8);
        __builtin_memcpy(to + n - 8, &word, 8);
    } else if (n >= 4) {
        __builtin_memcpy(to, &word, 4);
        __builtin_memcpy(to + n - 4, &word, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = value;
    }
}

// Stores the part of `bytes` at `pos` that falls inside `pixels`.
void putBytes(std::span<std::uint8_t> pixels, std::size_t pos,
              std::span<const std::uint8_t> bytes) {
    if (pos < pixels.size())
        copyShort(pixels.data() + pos, bytes.data(), std::min(pixels.size() - pos, bytes.size()));
}

void putRun(std::span<std::uint8_t> pixels, std::size_t pos, std::uint8_t value,
            std::size_t count) {
    if (pos < pixels.size())
        fillShort(pixels.data() + pos, value, std::min(pixels.size() - pos, count));
}

// One line packet of `count` literal bytes from `in`, stored at `pos`, which
// moves on. What lies inside the payload and the picture is stored; the
// writes past the picture are dropped and the chunk goes on, since later
// packets and lines may lie inside it again. False when the packet ran past
// the payload, and the chunk then stops. A packet of no pixels writes
// nothing, wherever it lies; `MayBeEmpty` says whether the packet's coding
// allows one.
//
// Here and in runPacket the packet that fits comes first and is marked
// likely: with the empty-packet test ahead of it, the compiler laid the
// store out as a jump away from the packet loop, and a picture of long runs
// decoded about a tenth slower.
template <bool MayBeEmpty>
inline bool literalPacket(ByteReader& in, std::span<std::uint8_t> pixels, std::size_t& pos,
                          std::size_t count, std::uint32_t line, FaultSink* faults) {
    if (!in.has(count)) {
        putBytes(pixels, pos, in.take(count));
        report(faults, FaultKind::PayloadPastFrame);
        return false;
    }
    const std::uint8_t* bytes = in.takeUnchecked(count);
    if (pos + count <= pixels.size()) [[likely]] {
        copyShort(pixels.data() + pos, bytes, count);
        pos += count;
        return true;
    }
    if (MayBeEmpty && count == 0)
        return true;
    putBytes(pixels, pos, {bytes, count});
    report(faults, FaultKind::WritePastPicture, line);
    pos += count;
    return true;
}

// One line packet that stores `value` `count` times.
template <bool MayBeEmpty>
inline bool runPacket(std::uint8_t value, std::span<std::uint8_t> pixels, std::size_t& pos,
                      std::size_t count, std::uint32_t line, FaultSink* faults) {
    if (pos + count <= pixels.size()) [[likely]] {
        fillShort(pixels.data() + pos, value, count);
        pos += count;
        return true;
    }
    if (MayBeEmpty && count == 0)
        return true;
    putRun(pixels, pos, value, count);
    report(faults, FaultKind::WritePastPicture, line);
    pos += count;
    return true;
}

// Passes a chunk decoder's faults on with the chunk's place, once per kind.
class ChunkFaults final : public FaultSink {
  public:
    ChunkFaults(FrameObserver* observer, int index, std::uint32_t offset, std::uint16_t type)
        : observer_(observer), index_(index), offset_(offset), type_(type) {}

    void report(FaultKind kind, std::int64_t value, std::int64_t detail) override {
        const auto bit = 1u << static_cast<unsigned>(kind);
        if (seen_ & bit)
            return;
        seen_ |= bit;
        observer_->fault(Fault{kind, value, detail, index_, offset_, type_});
    }
    bool saw(FaultKind kind) const { return (seen_ >> static_cast<unsigned>(kind)) & 1u; }

  private:
    FrameObserver* observer_;
    int index_;
    std::uint32_t offset_;
    std::uint16_t type_;
    unsigned seen_ = 0;
};

void frameFault(FrameObserver* observer, FaultKind kind, std::int64_t value, std::int64_t detail) {
    if (observer)
        observer->fault(Fault{kind, value, detail, -1, 0, 0});
}

}  // namespace

std::size_t decodeColorToPalette(std::span<const std::uint8_t> payload,
                                 std::span<std::uint8_t> palette, FaultSink* faults) {
    ByteReader in(payload);
    if (!in.has(2)) {
        report(faults, FaultKind::PayloadPastFrame);
        return in.remaining();
    }
    const std::uint16_t packets = in.u16Unchecked();
    const std::size_t entries = palette.size() / 3;
    std::size_t entry = 0;
    for (std::uint32_t p = 0; p < packets; ++p) {
        if (!in.has(2)) {
            report(faults, FaultKind::PayloadPastFrame);
            return in.remaining();
        }
        entry += in.u8Unchecked();
        const std::uint8_t countByte = in.u8Unchecked();
        const std::size_t count = countByte ? countByte : 256;
        const auto bytes = in.take(3 * count);
        // An entry cut off by the end of the payload is not applied.
        const std::size_t whole = bytes.size() / 3;
        if (entry < entries) {
            const std::size_t n = std::min(whole, entries - entry);
            std::memcpy(palette.data() + 3 * entry, bytes.data(), 3 * n);
        }
        if (entry + count > 256) {
            report(faults, FaultKind::ColorPastLastEntry,
                   static_cast<std::int64_t>(entry + count - 1));
            return in.remaining();
        }
        if (bytes.size() < 3 * count) {
            report(faults, FaultKind::PayloadPastFrame);
            return in.remaining();
        }
        entry += count;
    }
    return in.remaining();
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
    ByteReader in(payload);
    if (!in.has(4)) {
        report(faults, FaultKind::PayloadPastFrame);
        return in.remaining();
    }
    const std::uint16_t linesSkipped = in.u16Unchecked();
    const std::uint16_t lineCount = in.u16Unchecked();
    if (lineCount == 0) {
        report(faults, FaultKind::LcNoLines);
        return in.remaining();
    }
    std::size_t lineStart = kLinePitch * linesSkipped;
    for (std::uint32_t line = linesSkipped; line < std::uint32_t{linesSkipped} + lineCount;
         ++line, lineStart += kLinePitch) {
        if (!in.has(1)) {
            report(faults, FaultKind::PayloadPastFrame);
            return in.remaining();
        }
        const std::uint8_t packets = in.u8Unchecked();
        // Packets may run on past pixel 319 into the next line; only the end
        // of the picture cuts them.
        std::size_t pos = lineStart;
        for (unsigned p = 0; p < packets; ++p) {
            if (!in.has(2)) {
                report(faults, FaultKind::PayloadPastFrame);
                return in.remaining();
            }
            pos += in.u8Unchecked();
            const auto size = static_cast<std::int8_t>(in.u8Unchecked());
            bool inside;
            if (size >= 0) {
                inside = literalPacket<true>(in, pixels, pos, static_cast<std::size_t>(size), line,
                                             faults);
            } else {
                if (!in.has(1)) {
                    report(faults, FaultKind::PayloadPastFrame);
                    return in.remaining();
                }
                inside = runPacket<false>(in.u8Unchecked(), pixels, pos,
                                          static_cast<std::size_t>(-size), line, faults);
            }
            if (!inside)
                return in.remaining();
        }
    }
    return in.remaining();
}

void decodeLc(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels) {
    decodeLc(payload, pixels, nullptr);
}

std::size_t decodeBrun(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                       std::uint16_t lineCount, FaultSink* faults) {
    ByteReader in(payload);
    std::size_t lineStart = 0;
    for (std::uint32_t line = 0; line < lineCount; ++line, lineStart += kLinePitch) {
        if (!in.has(1)) {
            report(faults, FaultKind::PayloadPastFrame);
            return in.remaining();
        }
        const std::uint8_t packets = in.u8Unchecked();
        std::size_t pos = lineStart;
        for (unsigned p = 0; p < packets; ++p) {
            if (!in.has(2)) {
                report(faults, FaultKind::PayloadPastFrame);
                return in.remaining();
            }
            const auto size = static_cast<std::int8_t>(in.u8Unchecked());
            // The sign rule is the opposite of FLI_LC's; a run of 0 still
            // consumes its byte and stores nothing. The check above covers
            // a run's byte.
            const bool inside =
                size >= 0 ? runPacket<true>(in.u8Unchecked(), pixels, pos,
                                            static_cast<std::size_t>(size), line, faults)
                          : literalPacket<false>(in, pixels, pos, static_cast<std::size_t>(-size),
                                                 line, faults);
            if (!inside)
                return in.remaining();
        }
    }
    return in.remaining();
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

void walkFrame(Screen& screen, std::span<const std::uint8_t> frame, PaletteSink* sink,
               FrameObserver* observer) {
    if (frame.size() < kFrameHeaderSize) {
        frameFault(observer, FaultKind::FrameBytesShort,
                   static_cast<std::int64_t>(kFrameHeaderSize),
                   static_cast<std::int64_t>(frame.size()));
        return;
    }
    const FrameHeader header = parseFrameHeader(frame.first<kFrameHeaderSize>());
    // A frame smaller than its own header holds no chunk data.
    if (header.size < static_cast<std::int32_t>(kFrameHeaderSize)) {
        frameFault(observer, FaultKind::FrameBelowHeader, header.size,
                   static_cast<std::int64_t>(frame.size()));
        return;
    }
    std::size_t end = static_cast<std::size_t>(header.size);
    if (end > frame.size()) {
        frameFault(observer, FaultKind::FrameBytesShort, header.size,
                   static_cast<std::int64_t>(frame.size()));
        end = frame.size();
    }
    // The frame is the bound of every read: payloads may run on past their
    // chunk's size into the rest of the frame, as the format's walk reads.
    const auto inFrame = frame.first(end);

    std::size_t offset = kFrameHeaderSize;
    for (int i = 0; i < header.chunkCount; ++i) {
        const std::size_t left = end - offset;
        if (left < kChunkHeaderSize) {
            if (left == 0)
                frameFault(observer, FaultKind::ChunksMissing, header.chunkCount, i);
            else if (observer)
                observer->fault(Fault{FaultKind::ChunkHeaderCut, 0, static_cast<std::int64_t>(left),
                                      i, static_cast<std::uint32_t>(offset), 0});
            return;
        }
        const ChunkHeader chunk = parseChunkHeader(frame.subspan(offset).first<kChunkHeaderSize>());
        if (observer)
            observer->chunk(i, static_cast<std::uint32_t>(offset), chunk);
        ChunkFaults scoped(observer, i, static_cast<std::uint32_t>(offset), chunk.type);
        FaultSink* faults = observer ? &scoped : nullptr;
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

        const auto payload = inFrame.subspan(offset + kChunkHeaderSize);
        std::size_t read = 0;
        switch (chunk.type) {
            case FLI_COLOR:
                if (sink)
                    decodeColorToSink(payload, *sink);
                read = payload.size() - decodeColorToPalette(payload, screen.palette, faults);
                break;
            case FLI_LC:
                read = payload.size() - decodeLc(payload, screen.pixels, faults);
                break;
            case FLI_BLACK:
                decodeBlack(screen);
                break;
            case FLI_BRUN:
                read = payload.size() - decodeBrun(payload, screen.pixels, screen.height, faults);
                break;
            case FLI_COPY:
                // 64000 bytes whatever the chunk's size, as far as the frame
                // holds them.
                copyWords(payload, screen.pixels, kCopyWords);
                read = std::min(payload.size(), std::size_t{kCopyWords} * 2);
                if (read < std::size_t{kCopyWords} * 2)
                    report(faults, FaultKind::CopyShort, static_cast<std::int64_t>(read));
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
        if (step > left || step == 0)
            return;
        offset += step;
    }
}

void decodeFrame(Screen& screen, std::span<const std::uint8_t> frame, PaletteSink* sink) {
    walkFrame(screen, frame, sink, nullptr);
}

}  // namespace cinaro

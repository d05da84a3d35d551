#include <algorithm>
#include <cstring>

#include "cinaro/fli/byte_reader.h"
#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/flc.h"

namespace cinaro {

namespace {

// Passes a chunk decoder's faults on with the chunk's place, once per kind.
class ChunkFaults {
  public:
    ChunkFaults(FlcFrameObserver* observer, int index, std::uint32_t offset, std::uint16_t type)
        : observer_(observer), index_(index), offset_(offset), type_(type) {}

    void operator()(FlcFaultKind kind, std::int64_t value = 0, std::int64_t detail = 0) {
        if (!observer_)
            return;
        const auto bit = 1u << static_cast<unsigned>(kind);
        if (seen_ & bit)
            return;
        seen_ |= bit;
        observer_->fault(FlcFault{kind, value, detail, index_, offset_, type_});
    }

  private:
    FlcFrameObserver* observer_;
    int index_;
    std::uint32_t offset_;
    std::uint16_t type_;
    unsigned seen_ = 0;
};

void decodeColor(std::span<const std::uint8_t> payload, FlcPicture& picture, bool sixBit,
                 ChunkFaults& fault) {
    ByteReader in(payload);
    const std::uint16_t packets = in.u16();
    std::size_t entry = 0;
    for (std::uint32_t p = 0; p < packets && !in.overrun(); ++p) {
        entry += in.u8();
        const std::uint8_t countByte = in.u8();
        if (in.overrun())
            break;
        const std::size_t count = countByte ? countByte : 256;
        const auto bytes = in.take(3 * count);
        const std::size_t whole = bytes.size() / 3;
        const std::size_t room = entry < 256 ? 256 - entry : 0;
        const std::size_t n = std::min(whole, room);
        for (std::size_t i = 0; i < 3 * n; ++i)
            picture.palette[3 * entry + i] = sixBit ? expandDacLevel(bytes[i]) : bytes[i];
        if (entry + count > 256) {
            fault(FlcFaultKind::ColorPastLastEntry, static_cast<std::int64_t>(entry + count - 1));
            return;
        }
        entry += count;
    }
    if (in.overrun())
        fault(FlcFaultKind::PayloadPastChunk);
}

// Runs and literals are short (at most 256 bytes). A memcpy or memset of
// variable length becomes a rep-prefixed string instruction or a library
// call, both slow to start; 8-byte moves, the last one overlapping the one
// before, are not.
inline void copyShort(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// Repeats the 8-byte `pattern` over n bytes; its period (1 or 2 bytes)
// divides n - 8, so the overlapping last move writes the same bytes.
inline void fillShort(std::uint8_t* to, std::uint64_t pattern, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            std::memcpy(to + i, &pattern, 8);
        std::memcpy(to + n - 8, &pattern, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = static_cast<std::uint8_t>(pattern >> (8 * i));
    }
}

// Stores `n` bytes at column x of `row`, as many as fit before the right
// edge; false when some did not.
inline bool putRow(std::uint8_t* row, int width, std::size_t x, const std::uint8_t* bytes,
                   std::size_t n) {
    if (x >= static_cast<std::size_t>(width))
        return n == 0;
    const std::size_t fit = std::min(n, static_cast<std::size_t>(width) - x);
    copyShort(row + x, bytes, fit);
    return fit == n;
}

// The same for n bytes of `pattern`, which repeats every byte or every two.
inline bool fillRow(std::uint8_t* row, int width, std::size_t x, std::uint64_t pattern,
                    std::size_t n) {
    if (x >= static_cast<std::size_t>(width))
        return n == 0;
    std::size_t fit = std::min(n, static_cast<std::size_t>(width) - x);
    // A cut pair run keeps its period for the overlapping last move.
    if (fit < n && fit >= 8 && (fit & 1) && (pattern & 0xFF) != ((pattern >> 8) & 0xFF)) {
        fillShort(row + x, pattern, fit - 1);
        row[x + fit - 1] = static_cast<std::uint8_t>(pattern);
    } else {
        fillShort(row + x, pattern, fit);
    }
    return fit == n;
}

constexpr std::uint64_t bytePattern(std::uint8_t v) {
    return 0x0101010101010101ull * v;
}

constexpr std::uint64_t pairPattern(std::uint8_t low, std::uint8_t high) {
    return 0x0001000100010001ull * static_cast<std::uint64_t>(low | (high << 8));
}

void decodeDelta(std::span<const std::uint8_t> payload, FlcPicture& picture, ChunkFaults& fault) {
    ByteReader in(payload);
    const int width = picture.width;
    const std::int64_t height = picture.height;
    const std::uint16_t lines = in.u16();
    std::int64_t y = 0;
    for (std::uint32_t l = 0; l < lines; ++l) {
        std::uint16_t word = 0;
        // Skip and last-pixel words come before the line's packet count.
        for (;;) {
            word = in.u16();
            if (in.overrun()) {
                fault(FlcFaultKind::PayloadPastChunk);
                return;
            }
            const unsigned opcode = word >> 14;
            if (opcode == 0)
                break;
            if (opcode == 3) {
                y -= static_cast<std::int16_t>(word);
                if (y >= height) {
                    fault(FlcFaultKind::LineSkipPastBottom, y);
                    return;
                }
            } else if (opcode == 2) {
                if (y >= height) {
                    fault(FlcFaultKind::LinesPastBottom, y);
                    return;
                }
                picture.pixels[static_cast<std::size_t>(y) * width + (width - 1)] =
                    static_cast<std::uint8_t>(word & 0xFF);
            } else {
                fault(FlcFaultKind::UndefinedOpcode, word);
                return;
            }
        }
        if (y >= height) {
            fault(FlcFaultKind::LinesPastBottom, y);
            return;
        }
        std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * width;
        std::size_t x = 0;
        for (unsigned p = 0; p < word; ++p) {
            if (!in.has(2)) {
                fault(FlcFaultKind::PayloadPastChunk);
                return;
            }
            x += in.u8Unchecked();
            const auto count = static_cast<std::int8_t>(in.u8Unchecked());
            bool inside = true;
            if (count >= 0) {
                const std::size_t n = 2 * static_cast<std::size_t>(count);
                if (!in.has(n)) {
                    const auto got = in.take(n);
                    putRow(row, width, x, got.data(), got.size());
                    fault(FlcFaultKind::PayloadPastChunk);
                    return;
                }
                inside = putRow(row, width, x, in.takeUnchecked(n), n);
                x += n;
            } else {
                if (!in.has(2)) {
                    fault(FlcFaultKind::PayloadPastChunk);
                    return;
                }
                const std::uint8_t low = in.u8Unchecked();
                const std::uint8_t high = in.u8Unchecked();
                const std::size_t n = 2 * static_cast<std::size_t>(-count);
                inside = fillRow(row, width, x, pairPattern(low, high), n);
                x += n;
            }
            if (!inside)
                fault(FlcFaultKind::WritePastRightEdge, y);
        }
        ++y;
    }
}

// BYTE_RUN's lines are driven by the width: the packet-count byte is read
// and ignored, and packets are read until the line is full.
void decodeByteRun(std::span<const std::uint8_t> payload, FlcPicture& picture, ChunkFaults& fault) {
    ByteReader in(payload);
    const auto width = static_cast<std::size_t>(picture.width);
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * width;
        if (!in.has(1)) {
            fault(FlcFaultKind::PayloadPastChunk);
            return;
        }
        in.u8Unchecked();
        std::size_t x = 0;
        while (x < width) {
            if (!in.has(2)) {
                fault(FlcFaultKind::PayloadPastChunk);
                return;
            }
            const auto count = static_cast<std::int8_t>(in.u8Unchecked());
            bool inside = true;
            if (count >= 0) {
                const std::uint8_t value = in.u8Unchecked();
                const auto n = static_cast<std::size_t>(count);
                // A run of 0 stores nothing; the payload still moves on.
                inside = fillRow(row, picture.width, x, bytePattern(value), n);
                x += n;
            } else {
                const auto n = static_cast<std::size_t>(-count);
                if (!in.has(n)) {
                    const auto got = in.take(n);
                    putRow(row, picture.width, x, got.data(), got.size());
                    fault(FlcFaultKind::PayloadPastChunk);
                    return;
                }
                inside = putRow(row, picture.width, x, in.takeUnchecked(n), n);
                x += n;
            }
            if (!inside)
                fault(FlcFaultKind::WritePastRightEdge, y);
        }
    }
}

// DELTA_FLI on lines of `width` pixels; packets that run past the right
// edge are cut there.
void decodeLines(std::span<const std::uint8_t> payload, FlcPicture& picture, ChunkFaults& fault) {
    ByteReader in(payload);
    const std::size_t first = in.u16();
    const std::size_t count = in.u16();
    const auto width = static_cast<std::size_t>(picture.width);
    for (std::size_t y = first; y < first + count && !in.overrun(); ++y) {
        if (y >= static_cast<std::size_t>(picture.height)) {
            fault(FlcFaultKind::LinesPastBottom, static_cast<std::int64_t>(y));
            return;
        }
        std::uint8_t* row = picture.pixels.data() + y * width;
        const unsigned packets = in.u8();
        std::size_t x = 0;
        for (unsigned p = 0; p < packets; ++p) {
            x += in.u8();
            const auto size = static_cast<std::int8_t>(in.u8());
            if (in.overrun())
                break;
            bool inside = true;
            if (size >= 0) {
                const auto bytes = in.take(static_cast<std::size_t>(size));
                inside = putRow(row, picture.width, x, bytes.data(), bytes.size());
                x += bytes.size();
            } else {
                const std::uint8_t value = in.u8();
                if (in.overrun())
                    break;
                const auto n = static_cast<std::size_t>(-size);
                inside = fillRow(row, picture.width, x, bytePattern(value), n);
                x += n;
            }
            if (!inside)
                fault(FlcFaultKind::WritePastRightEdge, static_cast<std::int64_t>(y));
        }
    }
    if (in.overrun())
        fault(FlcFaultKind::PayloadPastChunk);
}

void decodeCopy(std::span<const std::uint8_t> payload, FlcPicture& picture, ChunkFaults& fault) {
    const auto width = static_cast<std::size_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    const std::size_t packed = width * height;
    const std::size_t paddedWidth = (width + 3) & ~std::size_t{3};
    // Rows padded to 4 bytes are told apart by the exact size; a packed
    // copy may carry one byte that makes the chunk even.
    if (paddedWidth != width && payload.size() == paddedWidth * height &&
        payload.size() != packed + 1) {
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(picture.pixels.data() + y * width, payload.data() + y * paddedWidth, width);
        fault(FlcFaultKind::CopyRowsPadded);
        return;
    }
    const std::size_t n = std::min(packed, payload.size());
    if (n)
        std::memcpy(picture.pixels.data(), payload.data(), n);
    if (n < packed)
        fault(FlcFaultKind::CopyShort, static_cast<std::int64_t>(payload.size()),
              static_cast<std::int64_t>(packed));
}

}  // namespace

void decodeFlcFrame(FlcPicture& picture, std::span<const std::uint8_t> frame,
                    FlcFrameObserver* observer) {
    auto frameFault = [&](FlcFaultKind kind, std::int64_t value, std::int64_t detail) {
        if (observer)
            observer->fault(FlcFault{kind, value, detail, -1, 0, 0});
    };
    if (frame.size() < kFrameHeaderSize) {
        frameFault(FlcFaultKind::FrameBelowHeader, static_cast<std::int64_t>(frame.size()), 0);
        return;
    }
    const FrameHeader header = parseFrameHeader(frame.first<kFrameHeaderSize>());
    if (header.size < static_cast<std::int32_t>(kFrameHeaderSize)) {
        frameFault(FlcFaultKind::FrameBelowHeader, header.size, 0);
        return;
    }
    const std::size_t end = std::min(static_cast<std::size_t>(header.size), frame.size());
    const unsigned chunkCount = static_cast<std::uint16_t>(header.chunkCount);
    std::size_t offset = kFrameHeaderSize;
    for (unsigned i = 0; i < chunkCount; ++i) {
        const std::size_t left = end - offset;
        if (left < kChunkHeaderSize) {
            if (left == 0)
                frameFault(FlcFaultKind::ChunksMissing, chunkCount, i);
            else if (observer)
                observer->fault(FlcFault{FlcFaultKind::ChunkHeaderCut, 0,
                                         static_cast<std::int64_t>(left), static_cast<int>(i),
                                         static_cast<std::uint32_t>(offset), 0});
            return;
        }
        const ChunkHeader chunk = parseChunkHeader(frame.subspan(offset).first<kChunkHeaderSize>());
        if (observer)
            observer->chunk(static_cast<int>(i), static_cast<std::uint32_t>(offset), chunk);
        ChunkFaults fault(observer, static_cast<int>(i), static_cast<std::uint32_t>(offset),
                          chunk.type);
        if (chunk.size < kChunkHeaderSize) {
            fault(FlcFaultKind::ChunkSizeBelowHeader, chunk.size);
            return;
        }
        std::size_t size = chunk.size;
        const bool pastFrame = size > left;
        if (pastFrame) {
            fault(FlcFaultKind::ChunkPastFrame, chunk.size, static_cast<std::int64_t>(left));
            size = left;
        }
        const auto payload = frame.subspan(offset + kChunkHeaderSize, size - kChunkHeaderSize);
        switch (chunk.type) {
            case FLC_COLOR_256:
                decodeColor(payload, picture, false, fault);
                break;
            case FLC_COLOR_64:
                decodeColor(payload, picture, true, fault);
                break;
            case FLC_DELTA_FLC:
                decodeDelta(payload, picture, fault);
                break;
            case FLC_DELTA_FLI:
                decodeLines(payload, picture, fault);
                break;
            case FLC_BLACK:
                std::fill(picture.pixels.begin(), picture.pixels.end(), 0);
                break;
            case FLC_BYTE_RUN:
                decodeByteRun(payload, picture, fault);
                break;
            case FLC_COPY:
                decodeCopy(payload, picture, fault);
                break;
            default:
                // PSTAMP, labels, masks and other extensions.
                break;
        }
        if (pastFrame)
            return;
        offset += size;
    }
}

}  // namespace cinaro

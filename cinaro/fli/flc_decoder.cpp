/*
 * Applies the chunks of one FLC frame to a picture's pixels and palette. decodeFlcFrame picks a
 * set of copy and fill routines, the Moves type, and hands a FlcWalk to packets::walkChunks;
 * FlcWalk::chunk then bounds a payload and passes it to the decoder for its type. The
 * word-oriented delta is decoded here, the other compressed kinds by shared code in packets.
 * Faults in the data are reported to a sink, and pixels written before a fault stay. Delta chunks
 * change only part of the picture, so frames have to be applied in file order.
 */
#include <algorithm>
#include <cstring>

#include "cinaro/fli/byte_reader.h"
#include "cinaro/fli/flc.h"
#include "cinaro/fli/packets.h"

namespace cinaro {

namespace {

using packets::FlcLines;
using packets::report;

// Stores `n` bytes at column x of `row`, as many as fit before the right
// edge; false when some did not.
inline bool putRow(std::uint8_t* row, std::size_t width, std::size_t x, const std::uint8_t* bytes,
                   std::size_t n) {
    // Also keeps width - x below from wrapping. Zero bytes beyond the edge are no fault, since
    // nothing is lost.
    if (x >= width)
        return n == 0;
    // With a width of 320, 10 bytes at x = 316 store 4 and return false.
    const std::size_t fit = std::min(n, width - x);
    packets::copyShort(row + x, bytes, fit);
    return fit == n;
}

// The same for a run of n bytes of low, high, low, ...
inline bool fillRowPairs(std::uint8_t* row, std::size_t width, std::size_t x, std::uint8_t low,
                         std::uint8_t high, std::size_t n) {
    if (x >= width)
        return n == 0;
    // The cut can fall inside a pair: 4 bytes at x = 318 of a 321-pixel row store low, high, low.
    const std::size_t fit = std::min(n, width - x);
    packets::fillPairs(row + x, low, high, fit);
    return fit == n;
}

// Most DELTA_FLC packets are a few words long, and a copy or fill of their
// exact length spends its time choosing among store sizes. Where 16 bytes of
// payload and of picture lie ahead, one 16-byte block is stored instead:
// the packet's bytes, and the picture's own bytes behind them, read back.
using packets::Block16;

// One mask for each length from 0 to 16, both included, hence 17 entries.
struct BlockMasks {
    Block16 first[17];  // first[n]: the low n bytes set
};

// Bytes 0 to 7 go to the low half and 8 to 15 to the high half. For n = 10 the low half is all
// ones and the high half is 0xFFFF.
constexpr BlockMasks makeMasks() {
    BlockMasks m{};
    for (int n = 0; n <= 16; ++n) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        for (int i = 0; i < n; ++i)
            (i < 8 ? low : high) |= std::uint64_t{0xFF} << (8 * (i & 7));
        m.first[n] = Block16{low, high};
    }
    return m;
}

constexpr BlockMasks kMasks = makeMasks();

// Needs n of at most 16, the last index of the masks, and 16 bytes of picture from `to` on, even
// for a small n. The block may reach into the next row: at x = 318 of 320 with n = 2, the 14 bytes
// behind are stored back unchanged.
inline void blendBlock(std::uint8_t* to, Block16 bytes, std::size_t n) {
    Block16 old;
    __builtin_memcpy(&old, to, 16);
    const Block16 mask = kMasks.first[n];
    const Block16 out = (bytes & mask) | (old & ~mask);
    __builtin_memcpy(to, &out, 16);
}

// The word-oriented delta, FLC's own packet shape.
template <class Moves>
void decodeDelta(std::span<const std::uint8_t> payload, FlcPicture& picture, FaultSink* faults) {
    // Each counted line is a run of words, ended by one with its top two bits clear, which is the
    // packet count; then come the packets. The line count covers only lines that carry such a
    // count, not those jumped over. Faults that leave the position in the data or the picture
    // unusable end the chunk; a write past the right edge does not.
    ByteReader in(payload);
    const auto width = static_cast<std::size_t>(picture.width);
    const std::int64_t height = picture.height;
    // Where a 16-byte block may be read, and stored.
    const std::uint8_t* const payloadEnd = payload.data() + payload.size();
    std::uint8_t* const pictureEnd = picture.pixels.data() + picture.pixels.size();
    const std::uint16_t lines = in.u16();
    std::int64_t y = 0;
    for (std::uint32_t l = 0; l < lines; ++l) {
        std::uint16_t word = 0;
        // Skip and last-pixel words come before the line's packet count.
        for (;;) {
            word = in.u16();
            if (in.overrun()) {
                report(faults, FaultKind::PayloadPastChunk);
                return;
            }
            const unsigned opcode = word >> 14;
            if (opcode == 0)
                break;
            if (opcode == 3) {
                // Both top bits are set, so the word is negative as a signed number and y can only
                // grow: 0xFFFF is -1 and moves one line down, 0xFFF6 moves ten.
                y -= static_cast<std::int16_t>(word);
                if (y >= height) {
                    report(faults, FaultKind::LineSkipPastBottom, y);
                    return;
                }
            } else if (opcode == 2) {
                if (y >= height) {
                    report(faults, FaultKind::LinesPastBottom, y);
                    return;
                }
                // Sets the last pixel of the line from the low byte, for pictures of odd width:
                // packets write bytes in twos. y does not move, so the line's packet count still
                // follows.
                picture.pixels[static_cast<std::size_t>(y) * width + (width - 1)] =
                    static_cast<std::uint8_t>(word & 0xFF);
            } else {
                report(faults, FaultKind::UndefinedOpcode, word);
                return;
            }
        }
        if (y >= height) {
            report(faults, FaultKind::LinesPastBottom, y);
            return;
        }
        std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * width;
        std::size_t x = 0;
        for (unsigned p = 0; p < word; ++p) {
            // Covers the two unchecked reads that follow, the column skip and the count.
            if (!in.has(2)) {
                report(faults, FaultKind::PayloadPastChunk);
                return;
            }
            x += in.u8Unchecked();
            const auto count = static_cast<std::int8_t>(in.u8Unchecked());
            bool inside = true;
            if (count >= 0) {
                // The count is in words: skip 5 and count 3 at the start of a line put 6 bytes at
                // columns 5 to 10 and leave x at 11.
                const std::size_t n = 2 * static_cast<std::size_t>(count);
                if (!in.has(n)) {
                    // The bytes that are there are still drawn before the chunk is given up.
                    const auto got = in.take(n);
                    putRow(row, width, x, got.data(), got.size());
                    report(faults, FaultKind::PayloadPastChunk);
                    return;
                }
                const std::uint8_t* bytes = in.takeUnchecked(n);
                // Settled at compile time by the Moves type. Without masked moves, short packets
                // take the 16-byte block, which needs 16 bytes ahead in both payload and picture;
                // near either end the exact-length copy is used instead.
                if constexpr (Moves::kMasked) {
                    if (x + n <= width) [[likely]]
                        Moves::copy(row + x, bytes, n);
                    else
                        inside = putRow(row, width, x, bytes, n);
                } else if (x + n <= width && n <= 16 && payloadEnd - bytes >= 16 &&
                           pictureEnd - (row + x) >= 16) [[likely]] {
                    Block16 block;
                    __builtin_memcpy(&block, bytes, 16);
                    blendBlock(row + x, block, n);
                } else if (x + n <= width)
                    packets::copyShort(row + x, bytes, n);
                else
                    inside = putRow(row, width, x, bytes, n);
                // x advances by the full length even when the packet was cut at the edge, so later
                // packets of the line cannot land back inside the row.
                x += n;
            } else {
                if (!in.has(2)) {
                    report(faults, FaultKind::PayloadPastChunk);
                    return;
                }
                const std::uint8_t low = in.u8Unchecked();
                const std::uint8_t high = in.u8Unchecked();
                // The count is widened to int before the minus sign, so -128 gives 128 pairs, 256
                // bytes.
                const std::size_t n = 2 * static_cast<std::size_t>(-count);
                if constexpr (Moves::kMasked) {
                    if (x + n <= width) [[likely]]
                        Moves::fillPairs(row + x, low, high, n);
                    else
                        inside = fillRowPairs(row, width, x, low, high, n);
                } else if (x + n <= width && n <= 16 && pictureEnd - (row + x) >= 16) [[likely]] {
                    // Repeats the pair four times: low 0x12 and high 0x34 make 0x3412341234123412,
                    // stored as 12 34 12 34 and so on. No payload check is needed here, as both
                    // bytes have been read.
                    const std::uint64_t pair =
                        0x0001000100010001ull * static_cast<std::uint64_t>(low | (high << 8));
                    blendBlock(row + x, Block16{pair, pair}, n);
                } else if (x + n <= width)
                    packets::fillPairs(row + x, low, high, n);
                else
                    inside = fillRowPairs(row, width, x, low, high, n);
                x += n;
            }
            // Decoding goes on, because the packet's length in the data was known and the next one
            // can still be found.
            if (!inside)
                report(faults, FaultKind::WritePastRightEdge, y);
        }
        ++y;
    }
}

// What FLC makes of a frame: chunk sizes are whole and bound each payload.
template <class Moves>
class FlcWalk {
  public:
    static constexpr bool kBytesShortIsFault = false;

    explicit FlcWalk(FlcPicture& picture) : picture_(picture) {}

    static int chunkCount(const FrameHeader& header) {
        return static_cast<std::uint16_t>(header.chunkCount);
    }
    static void tooShort(FrameObserver* observer, std::size_t bytes) {
        packets::frameFault(observer, FaultKind::FrameBelowHeader, static_cast<std::int64_t>(bytes),
                            0);
    }
    static std::int64_t belowHeaderDetail(std::size_t) { return 0; }

    // Returns the bytes the chunk takes up, or 0 when its size gives no usable place for a next
    // one. `left` must be at least the 6 bytes of the chunk header, or the payload length below
    // would wrap.
    std::size_t chunk(const ChunkHeader& chunk, std::span<const std::uint8_t> inFrame,
                      std::size_t offset, std::size_t left, bool, FaultSink* faults,
                      const packets::ChunkFaults&) {
        if (chunk.size < kChunkHeaderSize) {
            report(faults, FaultKind::ChunkSizeBelowHeader, chunk.size);
            return 0;
        }
        std::size_t size = chunk.size;
        const bool pastFrame = size > left;
        if (pastFrame) {
            report(faults, FaultKind::ChunkPastFrame, chunk.size, static_cast<std::int64_t>(left));
            // Cut to the frame, so the part of the payload that is there still gets decoded.
            size = left;
        }
        const auto payload = inFrame.subspan(offset + kChunkHeaderSize, size - kChunkHeaderSize);
        const auto width = static_cast<std::size_t>(picture_.width);
        const auto height = static_cast<std::size_t>(picture_.height);
        const FlcLines lines(picture_.pixels, width, height);
        switch (chunk.type) {
            case FLC_COLOR_256:
                packets::decodeColor<FaultKind::PayloadPastChunk, false>(payload, picture_.palette,
                                                                         faults);
                break;
            case FLC_COLOR_64:
                packets::decodeColor<FaultKind::PayloadPastChunk, true>(payload, picture_.palette,
                                                                        faults);
                break;
            case FLC_DELTA_FLC:
                // Cleared before decoding, since a decoder may write some pixels and then stop at
                // a fault.
                picture_.knownBlack = false;
                decodeDelta<Moves>(payload, picture_, faults);
                break;
            case FLC_DELTA_FLI:
                picture_.knownBlack = false;
                packets::decodeLineDelta<FlcLines, Moves>(payload, lines, faults);
                break;
            case FLC_BLACK:
                // A file may hold thousands of these in a row, each a whole
                // clear of a picture of up to 64 MiB.
                if (!picture_.knownBlack)
                    std::fill(picture_.pixels.begin(), picture_.pixels.end(), 0);
                picture_.knownBlack = true;
                break;
            case FLC_BYTE_RUN:
                picture_.knownBlack = false;
                packets::decodeByteRun<FlcLines, Moves>(payload, lines,
                                                        static_cast<std::uint32_t>(height), faults);
                break;
            case FLC_COPY:
                picture_.knownBlack = false;
                packets::decodeCopy(payload, picture_.pixels, width, height, faults);
                break;
            default:
                // PSTAMP, labels, masks and other extensions.
                break;
        }
        // Chunks of types not handled above leave the picture alone but still return their size,
        // so the one behind them can be found.
        return pastFrame ? 0 : size;
    }

  private:
    FlcPicture& picture_;
};

#ifdef CINARO_MASKED_MOVES
// The walk compiled for MaskedMoves, everything it calls inlined into it.
[[gnu::flatten, CINARO_MASKED_MOVES_TARGET]] void decodeFlcFrameMasked(
    FlcPicture& picture, std::span<const std::uint8_t> frame, FrameObserver* observer) {
    FlcWalk<packets::MaskedMoves> walk(picture);
    packets::walkChunks(frame, observer, walk);
}
#endif

}  // namespace

void decodeFlcFrame(FlcPicture& picture, std::span<const std::uint8_t> frame,
                    FrameObserver* observer) {
#ifdef CINARO_MASKED_MOVES
    // The masked variant is compiled with its own target setting, so it may be entered only after
    // this check; otherwise the same walk runs with ShortMoves.
    if (packets::maskedMovesInUse()) {
        decodeFlcFrameMasked(picture, frame, observer);
        return;
    }
#endif
    FlcWalk<packets::ShortMoves> walk(picture);
    packets::walkChunks(frame, observer, walk);
}

}  // namespace cinaro

// The chunk decoders of both formats, one per packet shape, for the library's
// own sources: FLI's chunks on the player's 320x200 picture and FLC's on a
// picture of any width go through the same loops. Not for use outside
// cinaro/fli.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "cinaro/fli/byte_reader.h"
#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/frame_walk.h"

// The masked moves are x86's; the page's WebAssembly build goes without.
#if defined(__x86_64__) || defined(__i386__)
#define CINARO_MASKED_MOVES 1
#include <immintrin.h>
#endif

namespace cinaro::packets {

inline void report(FaultSink* faults, FaultKind kind, std::int64_t value = 0,
                   std::int64_t detail = 0) {
    if (faults)
        faults->report(kind, value, detail);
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
static_assert(static_cast<unsigned>(FaultKind::Count) <= 32, "ChunkFaults keeps one bit a kind");

// Runs and literals are at most 128 bytes (256 for FLC's word runs). Inlined
// as a rep-prefixed string instruction (what compilers make of a short
// memcpy or memset of variable length) or called in the C library they are
// slow to start; fixed-size blocks become plain vector moves. Past the first
// block the stores are 16-byte aligned, so that none of them straddles two
// cache lines; the first and the last block may overlap the ones beside them
// and write the same bytes again.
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

// n bytes of low, high, low, high, ... Blocks stay at even offsets from `to`
// so that each starts with `low`; an odd n ends with a `low`.
inline void fillPairs(std::uint8_t* to, std::uint8_t low, std::uint8_t high, std::size_t n) {
    if (n & 1) {
        to[n - 1] = low;
        --n;
    }
    const std::uint64_t word =
        0x0001000100010001ull * static_cast<std::uint64_t>(low | (high << 8));
    if (n >= 16) {
        const Block16 block = {word, word};
        for (std::size_t i = 0; i + 16 <= n; i += 16)
            __builtin_memcpy(to + i, &block, 16);
        __builtin_memcpy(to + n - 16, &block, 16);
    } else if (n >= 8) {
        __builtin_memcpy(to, &word, 8);
        __builtin_memcpy(to + n - 8, &word, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = (i & 1) ? high : low;
    }
}

// How the packet loops store their bytes. `ShortMoves` runs anywhere.
// `MaskedMoves` stores a packet of up to 32 bytes with one masked vector
// move, whatever its length, where the short moves branch on the length and
// store two to four times; a longer one goes in whole 32-byte blocks and a
// masked tail. It needs AVX-512BW and VL and BMI2, so the loops
// that use it are compiled for those alone and chosen at run time
// (`maskedMovesInUse`). The masked load reads nothing past the packet.
struct ShortMoves {
    [[gnu::always_inline]] static void copy(std::uint8_t* to, const std::uint8_t* from,
                                            std::size_t n) {
        copyShort(to, from, n);
    }
    [[gnu::always_inline]] static void fill(std::uint8_t* to, std::uint8_t value, std::size_t n) {
        fillShort(to, value, n);
    }
    static constexpr bool kMasked = false;
};

#ifdef CINARO_MASKED_MOVES
#define CINARO_MASKED_MOVES_TARGET gnu::target("avx512bw,avx512vl,bmi2")

// The store masks of 0 to 32 bytes, loaded straight into a mask register.
struct LowMasks {
    __mmask32 low[33];
};
constexpr LowMasks makeLowMasks() {
    LowMasks m{};
    for (unsigned n = 0; n <= 32; ++n)
        m.low[n] = n == 32 ? ~0u : (1u << n) - 1;
    return m;
}
inline constexpr LowMasks kLowMasks = makeLowMasks();

struct MaskedMoves {
    [[CINARO_MASKED_MOVES_TARGET]] static void copy(std::uint8_t* to, const std::uint8_t* from,
                                                    std::size_t n) {
        if (n <= 32) [[likely]] {
            const __mmask32 mask = kLowMasks.low[n];
            _mm256_mask_storeu_epi8(to, mask, _mm256_maskz_loadu_epi8(mask, from));
            return;
        }
        std::size_t i = 0;
        for (; n - i > 32; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
        const __mmask32 mask = _bzhi_u32(~0u, static_cast<unsigned>(n - i));
        _mm256_mask_storeu_epi8(to + i, mask, _mm256_maskz_loadu_epi8(mask, from + i));
    }
    [[CINARO_MASKED_MOVES_TARGET]] static void fill(std::uint8_t* to, std::uint8_t value,
                                                    std::size_t n) {
        const __m256i block = _mm256_set1_epi8(static_cast<char>(value));
        if (n <= 32) [[likely]] {
            _mm256_mask_storeu_epi8(to, kLowMasks.low[n], block);
            return;
        }
        std::size_t i = 0;
        for (; n - i > 32; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), block);
        _mm256_mask_storeu_epi8(to + i, _bzhi_u32(~0u, static_cast<unsigned>(n - i)), block);
    }
    // n bytes of low, high, low, ..., as fillPairs; whole blocks keep each
    // tail at an even offset.
    [[CINARO_MASKED_MOVES_TARGET]] static void fillPairs(std::uint8_t* to, std::uint8_t low,
                                                         std::uint8_t high, std::size_t n) {
        const __m256i block = _mm256_set1_epi16(static_cast<short>(low | (high << 8)));
        if (n <= 32) [[likely]] {
            _mm256_mask_storeu_epi8(to, _bzhi_u32(~0u, static_cast<unsigned>(n)), block);
            return;
        }
        std::size_t i = 0;
        for (; n - i > 32; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), block);
        _mm256_mask_storeu_epi8(to + i, _bzhi_u32(~0u, static_cast<unsigned>(n - i)), block);
    }
    static constexpr bool kMasked = true;
};
#endif

// Whether the processor has what MaskedMoves needs and the loops use it;
// set once at start-up (see decoder.cpp).
bool maskedMovesInUse();

// ---- lines of packets ----

// The part of a cut-off literal that lies before `end`. Kept out of the
// packet loops, which stay small.
[[gnu::noinline]] inline void copyBefore(std::uint8_t* row, std::size_t end, std::size_t pos,
                                         const std::uint8_t* bytes, std::size_t n) {
    if (pos < end)
        copyShort(row + pos, bytes, std::min(end - pos, n));
}

// Where the packets of a line land: at `row()` + pos for pos from the
// line's start, cut at `end()`; the start moves on by `kPitch` a line.
//
// FLI's lines lie 320 bytes apart in the 64000 pixels, and a line's packets
// run on past its end into the next line's first pixels: only the picture's
// end cuts them. Lines below the picture are walked all the same and store
// nothing.
class FliLines {
  public:
    static constexpr FaultKind kDataEnds = FaultKind::PayloadPastFrame;
    static constexpr FaultKind kWritePast = FaultKind::WritePastPicture;
    static constexpr bool kNoLinesIsFault = true;
    static constexpr bool kWidthDriven = false;

    // Each line starts this far after the one before, from row().
    static constexpr std::size_t kPitch = 320;

    explicit FliLines(std::span<std::uint8_t> pixels) : pixels_(pixels) {}
    static bool enter(std::uint32_t, FaultSink*) { return true; }
    std::uint8_t* row() const { return pixels_.data(); }
    std::size_t end() const { return pixels_.size(); }

  private:
    std::span<std::uint8_t> pixels_;
};

// FLC's lines are the picture's rows, `width` pixels each: a packet is cut
// at the right edge, and a line below the picture ends the chunk.
class FlcLines {
  public:
    static constexpr FaultKind kDataEnds = FaultKind::PayloadPastChunk;
    static constexpr FaultKind kWritePast = FaultKind::WritePastRightEdge;
    static constexpr bool kNoLinesIsFault = false;
    static constexpr bool kWidthDriven = true;

    FlcLines(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height)
        : pixels_(pixels.data()), width_(width), height_(height) {}
    static constexpr std::size_t kPitch = 0;

    bool enter(std::uint32_t line, FaultSink* faults) {
        if (line >= height_) {
            report(faults, FaultKind::LinesPastBottom, line);
            return false;
        }
        row_ = pixels_ + width_ * line;
        return true;
    }
    std::uint8_t* row() const { return row_; }
    std::size_t end() const { return width_; }

  private:
    std::uint8_t* pixels_;
    std::size_t width_;
    std::size_t height_;
    std::uint8_t* row_ = nullptr;
};

// One line packet of `count` literal bytes from `in`, stored at `pos`, which
// moves on. What lies inside the payload and before `end` is stored; the
// writes past `end` are dropped and the chunk goes on, since later packets
// and lines may lie inside again. False when the packet ran past the
// payload, and the chunk then stops. A packet of no pixels writes nothing,
// wherever it lies; `MayBeEmpty` says whether the packet's coding allows
// one. `CutTailIsFault`: a cut-off packet that also runs past `end` is
// reported as both.
//
// Here and in runPacket the packet that fits comes first and is marked
// likely: with the empty-packet test ahead of it, the compiler laid the
// store out as a jump away from the packet loop, and a picture of long runs
// decoded about a tenth slower.
// The stores of a literal packet whose `count` bytes lie in the payload.
template <FaultKind WritePast, bool MayBeEmpty, class Moves>
[[gnu::always_inline]] inline void storeLiteral(const std::uint8_t* bytes, std::uint8_t* row,
                                                std::size_t end, std::size_t& pos,
                                                std::size_t count, std::uint32_t line,
                                                FaultSink* faults) {
    if (pos + count <= end) [[likely]] {
        Moves::copy(row + pos, bytes, count);
        pos += count;
        return;
    }
    if (MayBeEmpty && count == 0)
        return;
    copyBefore(row, end, pos, bytes, count);
    report(faults, WritePast, line);
    pos += count;
}

template <FaultKind DataEnds, FaultKind WritePast, bool MayBeEmpty, bool CutTailIsFault = false,
          class Moves = ShortMoves>
inline bool literalPacket(ByteReader& in, std::uint8_t* row, std::size_t end, std::size_t& pos,
                          std::size_t count, std::uint32_t line, FaultSink* faults) {
    if (!in.has(count)) {
        const auto got = in.take(count);
        copyBefore(row, end, pos, got.data(), got.size());
        if (CutTailIsFault && (pos >= end ? !got.empty() : got.size() > end - pos))
            report(faults, WritePast, line);
        report(faults, DataEnds);
        return false;
    }
    storeLiteral<WritePast, MayBeEmpty, Moves>(in.takeUnchecked(count), row, end, pos, count, line,
                                               faults);
    return true;
}

// One line packet that stores `value` `count` times; true, like a literal
// packet that stays inside the payload.
template <FaultKind WritePast, bool MayBeEmpty, class Moves = ShortMoves>
inline bool runPacket(std::uint8_t value, std::uint8_t* row, std::size_t end, std::size_t& pos,
                      std::size_t count, std::uint32_t line, FaultSink* faults) {
    if (pos + count <= end) [[likely]] {
        Moves::fill(row + pos, value, count);
        pos += count;
        return true;
    }
    if (MayBeEmpty && count == 0)
        return true;
    if (pos < end)
        fillShort(row + pos, value, end - pos);
    report(faults, WritePast, line);
    pos += count;
    return true;
}

// The most payload bytes a line packet of FLI_LC or DELTA_FLI takes: skip,
// size and 127 literal bytes.
constexpr std::size_t kLongestLinePacket = 129;

// One packet of FLI_LC or DELTA_FLI that the payload holds, however long
// it is.
template <FaultKind WritePast, class Moves>
[[gnu::always_inline]] inline void linePacketInPayload(ByteReader& in, std::uint8_t* row,
                                                       std::size_t end, std::size_t& pos,
                                                       std::uint32_t line, FaultSink* faults) {
    pos += in.u8Unchecked();
    const auto size = static_cast<std::int8_t>(in.u8Unchecked());
    if (size >= 0) {
        const auto count = static_cast<std::size_t>(size);
        storeLiteral<WritePast, true, Moves>(in.takeUnchecked(count), row, end, pos, count, line,
                                             faults);
    } else {
        runPacket<WritePast, false, Moves>(in.u8Unchecked(), row, end, pos,
                                           static_cast<std::size_t>(-size), line, faults);
    }
}

#ifdef CINARO_MASKED_MOVES
// What a line packet's size byte of FLI_LC or DELTA_FLI says, for packets
// of up to 32 pixels: the store mask, and the pixels stored. The pixels of
// a longer packet are set past any line's end, so that the test of the
// line's end sends it to the general stores as well.
struct LinePacketSizes {
    __mmask32 mask[256];
    std::uint32_t pixels[256];
};
constexpr LinePacketSizes makeLinePacketSizes() {
    LinePacketSizes t{};
    for (unsigned size = 0; size < 256; ++size) {
        const unsigned n = size < 128 ? size : 256 - size;
        t.mask[size] = n >= 32 ? ~0u : (1u << n) - 1;
        t.pixels[size] = n <= 32 ? n : 1u << 20;
    }
    return t;
}
inline constexpr LinePacketSizes kLinePacketSizes = makeLinePacketSizes();

// How far ahead of a DELTA_FLI line's packets the masked line loop asks for
// the payload, two cache lines a line (a line of a wide picture takes about a
// hundred bytes). The payload is read straight through, and the processor's
// own prefetch keeps up while the file stays in the shared cache; when
// other cores push it out to memory, each line would wait on it.
constexpr std::size_t kPayloadAhead = 1024;

// Asks for the cache lines at kPayloadAhead and one past it beyond `at`.
// The address may lie past the payload, which a prefetch does not mind, so
// it is made as a number. Inlined by force: to the compiler a function of
// prefetches alone does nothing, and it drops a call of it.
[[gnu::always_inline]] inline void prefetchPayload(const std::uint8_t* at) {
    const auto ahead = reinterpret_cast<std::uintptr_t>(at) + kPayloadAhead;
    __builtin_prefetch(reinterpret_cast<const void*>(ahead));
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
}

// A line's packets that the payload holds at their longest, on the masked
// moves. The size byte indexes the packet's mask and pixel count, and the
// test of the line's end also sends the packets of more than 32 pixels to
// the general stores: either kind of packet takes few instructions.
template <FaultKind WritePast>
[[CINARO_MASKED_MOVES_TARGET]] inline void maskedLinePackets(ByteReader& in, std::uint8_t* row,
                                                             std::size_t end, std::size_t& pos,
                                                             unsigned packets, std::uint32_t line,
                                                             FaultSink* faults) {
    const std::uint8_t* const start = in.takeUnchecked(0);
    const std::uint8_t* p = start;
    for (unsigned k = packets; k != 0; --k) {
        pos += p[0];
        const unsigned size = p[1];
        const std::size_t after = pos + kLinePacketSizes.pixels[size];
        if (size >= 128) {
            if (after <= end) [[likely]] {
                // The payload holds 16 bytes here: the run's byte is
                // broadcast straight from it.
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
                _mm256_mask_storeu_epi8(row + pos, kLinePacketSizes.mask[size],
                                        _mm256_broadcastb_epi8(bytes));
                pos = after;
            } else {
                runPacket<WritePast, false, MaskedMoves>(p[2], row, end, pos, 256 - size, line,
                                                         faults);
            }
            p += 3;
        } else {
            if (after <= end) [[likely]] {
                const __mmask32 mask = kLinePacketSizes.mask[size];
                _mm256_mask_storeu_epi8(row + pos, mask, _mm256_maskz_loadu_epi8(mask, p + 2));
                pos = after;
            } else {
                storeLiteral<WritePast, true, MaskedMoves>(p + 2, row, end, pos, size, line,
                                                           faults);
            }
            p += 2 + size;
        }
    }
    in.takeUnchecked(static_cast<std::size_t>(p - start));
}
#endif

// FLI_LC and FLC's DELTA_FLI: lines skipped and line count, then per line a
// packet count and packets of a skip byte and a size byte, literal when 0 or
// more, a run of one byte when negative. Returns the payload bytes left
// unread.
// Each is inlined into its one caller per format, as the loops were
// measured: a call of a shared copy put them elsewhere in the program.
template <class Lines, class Moves = ShortMoves>
[[gnu::always_inline]] inline std::size_t decodeLineDelta(std::span<const std::uint8_t> payload,
                                                          Lines lines, FaultSink* faults) {
    constexpr FaultKind kEnds = Lines::kDataEnds;
    constexpr FaultKind kPast = Lines::kWritePast;
    // The loops without the payload's tests, for FLC's lines alone, as
    // measured at eight placements: FLI's chunks are small (a.fli's are 424
    // bytes in the middle), and there the second loop made the line delta
    // slower. FLC's long chunks gain on both kinds of moves.
    constexpr bool kUnchecked = Lines::kWidthDriven;
    ByteReader in(payload);
    if (!in.has(4)) {
        report(faults, kEnds);
        return in.remaining();
    }
    const std::uint16_t linesSkipped = in.u16Unchecked();
    const std::uint16_t lineCount = in.u16Unchecked();
    if (lineCount == 0) {
        if (Lines::kNoLinesIsFault)
            report(faults, FaultKind::LcNoLines);
        return in.remaining();
    }
    std::size_t lineStart = Lines::kPitch * linesSkipped;
    for (std::uint32_t line = linesSkipped; line < std::uint32_t{linesSkipped} + lineCount;
         ++line, lineStart += Lines::kPitch) {
        if (!lines.enter(line, faults))
            return in.remaining();
        if (!in.has(1)) {
            report(faults, kEnds);
            return in.remaining();
        }
        const std::uint8_t packets = in.u8Unchecked();
        std::uint8_t* const row = lines.row();
        const std::size_t end = lines.end();
        std::size_t pos = lineStart;
        // Where the payload holds the longest packets the count allows,
        // the line's packets need no test of the payload's end.
        if (kUnchecked && in.has(kLongestLinePacket * packets)) [[likely]] {
#ifdef CINARO_MASKED_MOVES
            if constexpr (Moves::kMasked) {
                prefetchPayload(in.takeUnchecked(0));
                maskedLinePackets<kPast>(in, row, end, pos, packets, line, faults);
                continue;
            }
#endif
            for (unsigned p = 0; p < packets; ++p)
                linePacketInPayload<kPast, Moves>(in, row, end, pos, line, faults);
            continue;
        }
        for (unsigned p = 0; p < packets; ++p) {
            // Near the payload's end, each packet is tested on its own.
            if (kUnchecked && in.has(kLongestLinePacket)) [[likely]] {
#ifdef CINARO_MASKED_MOVES
                if constexpr (Moves::kMasked) {
                    maskedLinePackets<kPast>(in, row, end, pos, 1, line, faults);
                    continue;
                }
#endif
                linePacketInPayload<kPast, Moves>(in, row, end, pos, line, faults);
                continue;
            }
            if (!in.has(2)) {
                report(faults, kEnds);
                return in.remaining();
            }
            pos += in.u8Unchecked();
            const auto size = static_cast<std::int8_t>(in.u8Unchecked());
            bool inside;
            if (size >= 0) {
                inside = literalPacket<kEnds, kPast, true, Lines::kWidthDriven, Moves>(
                    in, row, end, pos, static_cast<std::size_t>(size), line, faults);
            } else {
                if (!in.has(1)) {
                    report(faults, kEnds);
                    return in.remaining();
                }
                inside = runPacket<kPast, false, Moves>(
                    in.u8Unchecked(), row, end, pos, static_cast<std::size_t>(-size), line, faults);
            }
            if (!inside)
                return in.remaining();
        }
    }
    return in.remaining();
}

// FLI_BRUN and FLC's BYTE_RUN: per line a packet count and packets of a
// size byte, a run of the next byte when 0 or more (0 stores nothing but
// still takes its byte), a literal when negative. FLI's lines hold the
// count's packets; FLC's are read until they hold the picture's width, the
// count byte ignored. Returns the payload bytes left unread.
template <class Lines, class Moves = ShortMoves>
[[gnu::always_inline]] inline std::size_t decodeByteRun(std::span<const std::uint8_t> payload,
                                                        Lines lines, std::uint32_t lineCount,
                                                        FaultSink* faults) {
    constexpr FaultKind kEnds = Lines::kDataEnds;
    constexpr FaultKind kPast = Lines::kWritePast;
    ByteReader in(payload);
    std::size_t lineStart = 0;
    for (std::uint32_t line = 0; line < lineCount; ++line, lineStart += Lines::kPitch) {
        if (!lines.enter(line, faults))
            return in.remaining();
        if (!in.has(1)) {
            report(faults, kEnds);
            return in.remaining();
        }
        const std::uint8_t packets = in.u8Unchecked();
        std::uint8_t* const row = lines.row();
        const std::size_t end = lines.end();
        std::size_t pos = lineStart;
        for (unsigned p = 0; Lines::kWidthDriven ? pos < end : p < packets; ++p) {
            if (!in.has(2)) {
                report(faults, kEnds);
                return in.remaining();
            }
            const auto size = static_cast<std::int8_t>(in.u8Unchecked());
            // The sign rule is the opposite of FLI_LC's. The check above
            // covers a run's byte.
            const bool inside =
                size >= 0
                    ? runPacket<kPast, true, Moves>(in.u8Unchecked(), row, end, pos,
                                                    static_cast<std::size_t>(size), line, faults)
                    : literalPacket<kEnds, kPast, false, false, Moves>(
                          in, row, end, pos, static_cast<std::size_t>(-size), line, faults);
            if (!inside)
                return in.remaining();
        }
    }
    return in.remaining();
}

// FLI_COLOR, FLC's COLOR_64 and COLOR_256: a packet count, then packets of a
// skip byte, a count byte (0 for 256) and that many red, green, blue
// entries. `Widen` takes 6-bit levels to 8 bits on the way. An entry cut off
// by the end of the payload is not applied. Returns the payload bytes left
// unread.
template <FaultKind DataEnds, bool Widen>
std::size_t decodeColor(std::span<const std::uint8_t> payload, std::span<std::uint8_t> palette,
                        FaultSink* faults) {
    ByteReader in(payload);
    if (!in.has(2)) {
        report(faults, DataEnds);
        return in.remaining();
    }
    const std::uint16_t packets = in.u16Unchecked();
    const std::size_t entries = palette.size() / 3;
    std::size_t entry = 0;
    for (std::uint32_t p = 0; p < packets; ++p) {
        if (!in.has(2)) {
            report(faults, DataEnds);
            return in.remaining();
        }
        entry += in.u8Unchecked();
        const std::uint8_t countByte = in.u8Unchecked();
        const std::size_t count = countByte ? countByte : 256;
        const auto bytes = in.take(3 * count);
        const std::size_t whole = bytes.size() / 3;
        if (entry < entries) {
            const std::size_t n = std::min(whole, entries - entry);
            if (Widen) {
                for (std::size_t i = 0; i < 3 * n; ++i)
                    palette[3 * entry + i] = expandDacLevel(bytes[i]);
            } else {
                std::memcpy(palette.data() + 3 * entry, bytes.data(), 3 * n);
            }
        }
        if (entry + count > 256) {
            report(faults, FaultKind::ColorPastLastEntry,
                   static_cast<std::int64_t>(entry + count - 1));
            return in.remaining();
        }
        if (bytes.size() < 3 * count) {
            report(faults, DataEnds);
            return in.remaining();
        }
        entry += count;
    }
    return in.remaining();
}

// FLI_COPY and FLC's COPY: the picture's `width` x `height` pixels, row by
// row, as far as the payload holds them. Rows padded to 4 bytes are told
// apart by the exact size; a packed copy may carry one byte that makes the
// chunk even. The first `overwritten` bytes of a packed copy are left alone:
// a later chunk replaces them. Returns the payload bytes read.
inline std::size_t decodeCopy(std::span<const std::uint8_t> payload, std::span<std::uint8_t> pixels,
                              std::size_t width, std::size_t height, FaultSink* faults,
                              std::size_t overwritten = 0) {
    const std::size_t packed = width * height;
    const std::size_t paddedWidth = (width + 3) & ~std::size_t{3};
    if (paddedWidth != width && payload.size() == paddedWidth * height &&
        payload.size() != packed + 1) {
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + y * width, payload.data() + y * paddedWidth, width);
        report(faults, FaultKind::CopyRowsPadded);
        return payload.size();
    }
    const std::size_t n = std::min({packed, payload.size(), pixels.size()});
    if (n > overwritten)
        std::memcpy(pixels.data() + overwritten, payload.data() + overwritten, n - overwritten);
    if (n < packed)
        report(faults, FaultKind::CopyShort, static_cast<std::int64_t>(payload.size()),
               static_cast<std::int64_t>(packed));
    return n;
}

// ---- the walk over a frame's chunks ----

inline void frameFault(FrameObserver* observer, FaultKind kind, std::int64_t value,
                       std::int64_t detail) {
    if (observer)
        observer->fault(Fault{kind, value, detail, -1, 0, 0});
}

// Walks the chunks of `frame`, its 16-byte header first, in stored order.
// `Format` says what the format makes of the frame's bounds and decodes
// each chunk:
// - kBytesShortIsFault: a frame size past the bytes given is reported;
// - chunkCount(header): how many chunks the walk visits at most;
// - tooShort(observer, bytes): fewer than 16 bytes were given;
// - belowHeaderDetail(bytes): the detail of FrameBelowHeader;
// - chunk(...): decodes one chunk (`more`: the count lets the walk visit
//   another after it) and returns the step to the next, or 0 when the walk
//   ends with it.
template <class Format>
void walkChunks(std::span<const std::uint8_t> frame, FrameObserver* observer, Format& format) {
    if (frame.size() < kFrameHeaderSize) {
        Format::tooShort(observer, frame.size());
        return;
    }
    const FrameHeader header = parseFrameHeader(frame.first<kFrameHeaderSize>());
    // A frame smaller than its own header holds no chunk data.
    if (header.size < static_cast<std::int32_t>(kFrameHeaderSize)) {
        frameFault(observer, FaultKind::FrameBelowHeader, header.size,
                   Format::belowHeaderDetail(frame.size()));
        return;
    }
    std::size_t end = static_cast<std::size_t>(header.size);
    if (end > frame.size()) {
        if (Format::kBytesShortIsFault)
            frameFault(observer, FaultKind::FrameBytesShort, header.size,
                       static_cast<std::int64_t>(frame.size()));
        end = frame.size();
    }
    const auto inFrame = frame.first(end);
    const int chunkCount = Format::chunkCount(header);
    std::size_t offset = kFrameHeaderSize;
    for (int i = 0; i < chunkCount; ++i) {
        const std::size_t left = end - offset;
        if (left < kChunkHeaderSize) {
            if (left == 0)
                frameFault(observer, FaultKind::ChunksMissing, chunkCount, i);
            else if (observer)
                observer->fault(Fault{FaultKind::ChunkHeaderCut, 0, static_cast<std::int64_t>(left),
                                      i, static_cast<std::uint32_t>(offset), 0});
            return;
        }
        const ChunkHeader chunk =
            parseChunkHeader(inFrame.subspan(offset).first<kChunkHeaderSize>());
        if (observer)
            observer->chunk(i, static_cast<std::uint32_t>(offset), chunk);
        ChunkFaults scoped(observer, i, static_cast<std::uint32_t>(offset), chunk.type);
        const std::size_t step = format.chunk(chunk, inFrame, offset, left, i + 1 < chunkCount,
                                              observer ? &scoped : nullptr, scoped);
        if (step == 0)
            return;
        offset += step;
    }
}

}  // namespace cinaro::packets

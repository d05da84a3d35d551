#include "tools/flitool/containers/fli/flc_encoder.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cinaro/fli/byte_writer.h"
#include "tools/flitool/containers/fli/encoder.h"

namespace flitool {

namespace {

// Packet limits: a skip byte, and a signed count byte whose two signs
// carry at most 127 and 128 units (pixels in BYTE_RUN, pixel pairs in
// DELTA_FLC).
constexpr int kMaxSkip = 255;
constexpr int kMaxPositive = 127;
constexpr int kMaxNegative = 128;
// A run shorter than this is cheaper as part of a literal.
constexpr int kMinByteRun = 3;
constexpr int kMinWordRun = 3;

// The pixel pair at word `i` of a row, as stored.
inline std::uint16_t pairAt(const std::uint8_t* row, int i) {
    return static_cast<std::uint16_t>(row[2 * i] | (row[2 * i + 1] << 8));
}

void encodeByteRunLine(const std::uint8_t* row, int width, cinaro::ByteWriter& out) {
    const std::size_t countAt = out.size();
    out.u8(0);
    unsigned packets = 0;
    int x = 0;
    auto runAt = [&](int at) {
        int n = 1;
        while (at + n < width && n < kMaxPositive && row[at + n] == row[at])
            ++n;
        return n;
    };
    while (x < width) {
        const int run = runAt(x);
        if (run >= kMinByteRun) {
            out.u8(static_cast<std::uint8_t>(run)).u8(row[x]);
            x += run;
        } else {
            const int start = x;
            while (x < width && x - start < kMaxNegative && (x == start || runAt(x) < kMinByteRun))
                ++x;
            const int n = x - start;
            out.u8(static_cast<std::uint8_t>(-n)).bytes({row + start, static_cast<std::size_t>(n)});
        }
        ++packets;
    }
    // Readers go by the width; the count is kept for those that rely on it
    // and is 0 when it does not fit a byte.
    out.bytes()[countAt] = static_cast<std::uint8_t>(packets <= 255 ? packets : 0);
}

// The first pair from `i` on at which rows `x` and `y` differ, or `words`:
// eight bytes at a time, where the lowest byte that differs gives the pair.
int firstDifferentPair(const std::uint8_t* x, const std::uint8_t* y, int i, int words) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= words; i += 4) {
            std::uint64_t p = 0;
            std::uint64_t q = 0;
            std::memcpy(&p, x + 2 * i, 8);
            std::memcpy(&q, y + 2 * i, 8);
            if (p != q)
                return i + std::countr_zero(p ^ q) / 16;
        }
    }
    while (i < words && pairAt(x, i) == pairAt(y, i))
        ++i;
    return i;
}

bool allZero(const std::vector<std::uint8_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 0; });
}

// The packets of one changed line of `words` pixel pairs, from the left
// edge, written from `o` on, which has room for packetBytesBound(words);
// returns how many there are and moves `o` past them. Written through a
// pointer, where a vector's growth checked at every byte cost as much as
// finding the packets.
unsigned encodeDeltaPackets(const std::uint8_t* a, const std::uint8_t* b, int words,
                            std::uint8_t*& o) {
    unsigned packets = 0;
    auto changed = [&](int i) { return pairAt(a, i) != pairAt(b, i); };
    auto pair = [&](int i) {
        *o++ = a[2 * i];
        *o++ = a[2 * i + 1];
    };
    // How many pairs from `at` on repeat it, up to a run's 128; four
    // pairs at a time, like the unchanged ones.
    auto wordRunAt = [&](int at) {
        const int end = std::min(words, at + kMaxNegative);
        const std::uint16_t first = pairAt(a, at);
        int j = at + 1;
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint64_t four = 0x0001000100010001u * first;
            for (; j + 4 <= end; j += 4) {
                std::uint64_t p = 0;
                std::memcpy(&p, a + 2 * j, 8);
                if (p != four)
                    return j + std::countr_zero(p ^ four) / 16 - at;
            }
        }
        while (j < end && pairAt(a, j) == first)
            ++j;
        return j - at;
    };
    // wordRunAt(at) >= kMinWordRun, from the two pairs after `at` alone.
    auto runBeginsAt = [&](int at) {
        return at + 2 < words && pairAt(a, at + 1) == pairAt(a, at) &&
               pairAt(a, at + 2) == pairAt(a, at);
    };
    static_assert(kMinWordRun == 3 && kMaxNegative >= kMinWordRun);
    int cursor = 0;  // in pixels
    int i = 0;
    while (i < words) {
        if (!changed(i)) {
            i = firstDifferentPair(a, b, i + 1, words);
            continue;
        }
        // A gap wider than a skip byte: rewrite one pair that did not
        // change, as far out as the skip reaches.
        while (2 * i - cursor > kMaxSkip) {
            const int w = (cursor + kMaxSkip - 1) / 2;
            *o++ = static_cast<std::uint8_t>(2 * w - cursor);
            *o++ = 1;
            pair(w);
            cursor = 2 * w + 2;
            ++packets;
        }
        *o++ = static_cast<std::uint8_t>(2 * i - cursor);
        const int run = wordRunAt(i);
        if (run >= kMinWordRun) {
            *o++ = static_cast<std::uint8_t>(-run);
            pair(i);
            i += run;
        } else {
            const int start = i;
            while (i < words && i - start < kMaxPositive && changed(i) &&
                   (i == start || !runBeginsAt(i)))
                ++i;
            const int n = i - start;
            *o++ = static_cast<std::uint8_t>(n);
            std::memcpy(o, a + 2 * start, 2 * static_cast<std::size_t>(n));
            o += 2 * n;
        }
        cursor = 2 * i;
        ++packets;
    }
    return packets;
}

// At most four bytes a pair, which a literal of one pair between
// unchanged ones takes, and a packet for each skip byte's reach.
std::size_t packetBytesBound(int words) {
    return 4 * static_cast<std::size_t>(words) +
           4 * (2 * static_cast<std::size_t>(words) / 254 + 1);
}

}  // namespace

std::vector<std::uint8_t> encodeFlcByteRun(const cinaro::FlcPicture& picture) {
    std::vector<std::uint8_t> bytes;
    cinaro::ByteWriter out(bytes);
    for (int y = 0; y < picture.height; ++y)
        encodeByteRunLine(picture.pixels.data() + static_cast<std::size_t>(y) * picture.width,
                          picture.width, out);
    return bytes;
}

namespace {

// encodeFlcDelta if it is at most `limit` bytes; it stops once it passes them.
std::optional<std::vector<std::uint8_t>> encodeFlcDeltaWithin(const cinaro::FlcPicture& before,
                                                              const cinaro::FlcPicture& after,
                                                              std::size_t limit) {
    assert(before.width == after.width && before.height == after.height);
    const int width = after.width;
    const int words = width / 2;
    const bool odd = width % 2 != 0;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(1024);
    cinaro::ByteWriter out(bytes);
    out.u16(0);
    static thread_local std::vector<std::uint8_t> line;
    line.resize(std::max(line.size(), packetBytesBound(words)));
    unsigned lines = 0;
    unsigned skipped = 0;
    for (int y = 0; y < after.height; ++y) {
        const std::uint8_t* b = before.pixels.data() + static_cast<std::size_t>(y) * width;
        const std::uint8_t* a = after.pixels.data() + static_cast<std::size_t>(y) * width;
        if (std::equal(a, a + width, b)) {
            ++skipped;
            continue;
        }
        if (skipped) {
            // Minus the lines to move down, opcode bits 11.
            out.u16(static_cast<std::uint16_t>(0x10000 - skipped));
            skipped = 0;
        }
        if (odd && a[width - 1] != b[width - 1])
            out.u16(static_cast<std::uint16_t>(0x8000 | a[width - 1]));
        const std::size_t countAt = out.size();
        out.u16(0);
        std::uint8_t* const start = line.data();
        std::uint8_t* end = start;
        const unsigned packets = encodeDeltaPackets(a, b, words, end);
        bytes.insert(bytes.end(), start, end);
        out.patchU16(countAt, static_cast<std::uint16_t>(packets));
        ++lines;
        if (bytes.size() > limit)
            return std::nullopt;
    }
    if (lines == 0)
        return std::vector<std::uint8_t>{};
    out.patchU16(0, static_cast<std::uint16_t>(lines));
    return bytes;
}

// Bit k of `changed` tells whether pair k of a line changed, bit k of
// `repeats` whether pair k repeats pair k - 1 in the new line; the bits
// past the line's pairs are 0, and so is the word after the last.
void linePairBits(const std::uint8_t* a, const std::uint8_t* b, int words,
                  std::vector<std::uint64_t>& changed, std::vector<std::uint64_t>& repeats) {
    const std::size_t n = static_cast<std::size_t>(words) / 64 + 2;
    changed.assign(n, 0);
    repeats.assign(n, 0);
    int k = 0;
#if defined(__SSE2__)
    // Eight pairs at a time: 16-bit compares packed to one bit a pair.
    const __m128i zero = _mm_setzero_si128();
    __m128i previous = _mm_set1_epi16(0);
    for (; k + 8 <= words; k += 8) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * k));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * k));
        // Each pair beside the one before it, the first beside the last of
        // the eight before.
        const __m128i shifted = _mm_or_si128(_mm_slli_si128(now, 2), _mm_srli_si128(previous, 14));
        const auto same = static_cast<std::uint64_t>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(now, old), zero)));
        const auto again = static_cast<std::uint64_t>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(now, shifted), zero)));
        const auto word = static_cast<std::size_t>(k / 64);
        changed[word] |= (~same & 0xFFu) << (k % 64);
        repeats[word] |= again << (k % 64);
        previous = now;
    }
#endif
    for (; k < words; ++k) {
        const auto word = static_cast<std::size_t>(k / 64);
        changed[word] |= std::uint64_t{pairAt(a, k) != pairAt(b, k)} << (k % 64);
        repeats[word] |= std::uint64_t{k > 0 && pairAt(a, k) == pairAt(a, k - 1)} << (k % 64);
    }
    // The first pair repeats nothing.
    repeats[0] &= ~std::uint64_t{1};
}

// Whether DELTA_FLC from `before` to `after` may take at most `limit`
// bytes: false only when encodeFlcDeltaWithin's coding is sure to take
// more, which it finds for most frames where DELTA_FLI is the smaller at a
// fraction of the coding's cost. Its floor counts, for each changed line,
// its packet count and odd last pixel; a packet for each 256 pixels before
// the first change; the two header bytes of every packet that must begin
// at a changed pair that repeats no pair before it: after an unchanged
// pair (only a run reaches over one, and only over equal pairs), or where
// the pair and the two after it are equal (a literal stops there, and a
// run before it cannot reach it); two data bytes for each run that begins
// so, and for each changed pair that no run can carry (one not among
// three or more equal pairs); and the opcode before each changed line
// that follows unchanged ones.
bool flcDeltaMayFit(const cinaro::FlcPicture& before, const cinaro::FlcPicture& after,
                    std::size_t limit) {
    const int width = after.width;
    const int words = width / 2;
    const bool odd = width % 2 != 0;
    static thread_local std::vector<std::uint64_t> changedBits;
    static thread_local std::vector<std::uint64_t> repeatBits;
    std::size_t floor = 0;
    bool skipping = false;
    for (int y = 0; y < after.height; ++y) {
        const std::uint8_t* b = before.pixels.data() + static_cast<std::size_t>(y) * width;
        const std::uint8_t* a = after.pixels.data() + static_cast<std::size_t>(y) * width;
        if (std::equal(a, a + width, b)) {
            skipping = true;
            continue;
        }
        // The count of lines comes before the first.
        floor += (floor == 0 ? 2 : 0) + (skipping ? 4 : 2);
        skipping = false;
        if (odd && a[width - 1] != b[width - 1])
            floor += 2;
        linePairBits(a, b, words, changedBits, repeatBits);
        const std::uint64_t* c = changedBits.data();
        const std::uint64_t* e = repeatBits.data();
        std::size_t starts = 0;
        std::size_t data = 0;
        int first = -1;
        const std::size_t n = static_cast<std::size_t>(words) / 64 + 1;
        for (std::size_t w = 0; w < n; ++w) {
            // Bit k of each: of pair k - 1, k + 1 and k + 2.
            const std::uint64_t cBefore = (c[w] << 1) | (w > 0 ? c[w - 1] >> 63 : 0);
            const std::uint64_t eBefore = (e[w] << 1) | (w > 0 ? e[w - 1] >> 63 : 0);
            const std::uint64_t eNext = (e[w] >> 1) | (e[w + 1] << 63);
            const std::uint64_t eAfterNext = (e[w] >> 2) | (e[w + 1] << 62);
            const std::uint64_t runBegins = eNext & eAfterNext;
            const std::uint64_t inRun = (eBefore & e[w]) | (e[w] & eNext) | runBegins;
            const std::uint64_t fresh = c[w] & ~e[w];
            starts += static_cast<std::size_t>(std::popcount(fresh & (~cBefore | runBegins)));
            data += static_cast<std::size_t>(std::popcount(c[w] & ~inRun)) +
                    static_cast<std::size_t>(std::popcount(fresh & runBegins));
            if (first < 0 && c[w] != 0)
                first = static_cast<int>(64 * w) + std::countr_zero(c[w]);
        }
        if (first >= 0)
            floor += 2 * std::max<std::size_t>(starts, 1) + 2 * std::max<std::size_t>(data, 1) +
                     4 * static_cast<std::size_t>(2 * first / 256);
        if (floor > limit)
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodeFlcDelta(const cinaro::FlcPicture& before,
                                         const cinaro::FlcPicture& after) {
    return *encodeFlcDeltaWithin(before, after, SIZE_MAX);
}

bool FlcEncoder::addFrame(const cinaro::FlcPicture& picture) {
    assert(picture.width == width_ && picture.height == height_);
    if (frameCount_ >= kMaxFlcFrames)
        return false;
    if (frameCount_ == 0) {
        first_ = picture;
        appendFrame(nullptr, picture);
        frame2Offset_ = bytes_.size();
    } else {
        appendFrame(&last_, picture);
    }
    last_ = picture;
    ++frameCount_;
    return true;
}

std::vector<std::uint8_t> FlcEncoder::finish(std::uint32_t speedMs) {
    assert(frameCount_ > 0);
    appendFrame(&last_, first_);

    std::vector<std::uint8_t> out = std::move(bytes_);
    bytes_.assign(cinaro::kFlcHeaderSize, 0);
    cinaro::ByteWriter header(out);
    header.patchU32(0, static_cast<std::uint32_t>(out.size()));
    header.patchU16(4, cinaro::kFlcMagic);
    header.patchU16(6, static_cast<std::uint16_t>(frameCount_));
    header.patchU16(8, static_cast<std::uint16_t>(width_));
    header.patchU16(10, static_cast<std::uint16_t>(height_));
    header.patchU16(12, 8);
    // Written and looped: the file is finished.
    header.patchU16(14, 3);
    header.patchU32(16, speedMs);
    // 320x200 pixels are taller than wide, shown at 4:3; other sizes are
    // taken as square pixels.
    const bool vga = width_ == 320 && height_ == 200;
    header.patchU16(38, vga ? 6 : 1);
    header.patchU16(40, vga ? 5 : 1);
    header.patchU32(80, static_cast<std::uint32_t>(cinaro::kFlcHeaderSize));
    header.patchU32(84, static_cast<std::uint32_t>(frame2Offset_));
    return out;
}

void FlcEncoder::appendFrame(const cinaro::FlcPicture* before, const cinaro::FlcPicture& after) {
    std::vector<FrameChunk> chunks;
    std::vector<std::uint8_t> color =
        before ? encodeColorDelta(before->palette, after.palette) : encodeColorFull(after.palette);
    if (!color.empty())
        chunks.push_back({cinaro::FLC_COLOR_256, std::move(color)});

    FlcPixelChunk kind = FlcPixelChunk::Copy;
    FrameChunk pixels{cinaro::FLC_COPY, {}};
    if (before && before->pixels == after.pixels) {
        kind = FlcPixelChunk::None;
    } else if (before && allZero(after.pixels)) {
        // 6 bytes: no other chunk is smaller.
        kind = FlcPixelChunk::Black;
        pixels = {cinaro::FLC_BLACK, {}};
    } else {
        std::size_t best = after.pixels.size();
        if (before) {
            // FLI's byte-oriented line coding: one byte where DELTA_FLC
            // needs a word, for lines of few scattered changes. DELTA_FLC
            // wins a tie with it and with COPY; each coding stops once it
            // passes what it must beat, and DELTA_FLC is not coded at all
            // where a floor of its size passes DELTA_FLI already.
            auto lines =
                encodeLcWithin(before->pixels, after.pixels, after.width, after.height, best - 1);
            const std::size_t deltaLimit = lines ? lines->size() : best;
            std::optional<std::vector<std::uint8_t>> delta;
            if (flcDeltaMayFit(*before, after, deltaLimit))
                delta = encodeFlcDeltaWithin(*before, after, deltaLimit);
            if (delta) {
                best = delta->size();
                kind = FlcPixelChunk::Delta;
                pixels = {cinaro::FLC_DELTA_FLC, std::move(*delta)};
            } else if (lines) {
                best = lines->size();
                kind = FlcPixelChunk::DeltaFli;
                pixels = {cinaro::FLC_DELTA_FLI, std::move(*lines)};
            }
        }
        const std::size_t limit = kind == FlcPixelChunk::Copy ? best : best - 1;
        if (auto run = encodeBrunWithin(after.pixels, after.width, after.height, limit, false)) {
            kind = FlcPixelChunk::ByteRun;
            pixels = {cinaro::FLC_BYTE_RUN, std::move(*run)};
        }
        // COPY rows are packed with no padding between them.
        if (kind == FlcPixelChunk::Copy)
            pixels.payload = after.pixels;
    }
    if (kind != FlcPixelChunk::None)
        chunks.push_back(std::move(pixels));

    writeFrame(bytes_, chunks);
    pixelChunks_.push_back(kind);
}

}  // namespace flitool

/*
 * Packs palette indices into variable-width LZW codes and unpacks them again. LzwEncoder is driven
 * as begin, any number of add calls, then end. It grows the longest string its table knows, writes
 * that string's code when the next index no longer fits, and carries the open string and the
 * leftover bits from one call to the next. Decoding rebuilds the same table from the codes alone,
 * so both sides must add entries, widen codes and reset at matching points. lzwEncode and
 * lzwDecode are the one-call forms, which work on whole buffers.
 */
#include "tools/flitool/containers/gif/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace flitool {

namespace {

// Table entries below pack a code into their low 12 bits (shifts by 12, masks of 0xFFF), so this
// value cannot grow on its own.
constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

}  // namespace

// The string table of the encoder: (prefix code, next index) -> code, in an
// open-addressed table twice the size of the code space so that probes stay
// short. Each slot carries the generation it was written in; a clear starts
// a new generation instead of wiping 64 KB.
class LzwEncoder::StringTable {
  public:
    // Has to run before the first find: generation_ starts at 0, and under that number an
    // unwritten slot would pass for a hit on key 0. When the counter wraps, both arrays really are
    // wiped, because old entries could otherwise carry a number that comes into use again.
    void clear() {
        if (++generation_ == 0) {
            slots_.fill(0);
            lastChild_.fill(0);
            generation_ = 1;
        }
    }
    int find(unsigned prefix, unsigned index) {
        // The child last found or added under a prefix is most often the one
        // asked for next: runs and repeated patterns ask the same again.
        const std::uint64_t cached = lastChild_[prefix];
        // Dropping the 12 code bits leaves generation and index, so one comparison rejects both
        // another child and an entry from before the last clear.
        if ((cached >> 12) == ((std::uint64_t{generation_} << 8) | index))
            return static_cast<int>(cached & 0xFFF);
        const int code = findInTable(prefix, index);
        if (code >= 0)
            remember(prefix, index, code);
        return code;
    }
    void add(unsigned prefix, unsigned index, int code) {
        remember(prefix, index, code);
        addToTable(prefix, index, code);
    }

  private:
    void remember(unsigned prefix, unsigned index, int code) {
        lastChild_[prefix] = (std::uint64_t{generation_} << 20) | (std::uint64_t{index} << 12) |
                             static_cast<std::uint64_t>(code);
    }
    // Probes onwards from the hashed slot. A slot of an older generation counts as empty and ends
    // the search. One always turns up, since a generation holds fewer than 4096 entries in 8192
    // slots.
    int findInTable(unsigned prefix, unsigned index) const {
        const std::uint32_t key = (prefix << 8) | index;
        // Generation and key in one comparison: the hit is the common case.
        const std::uint64_t wanted = (std::uint64_t{generation_} << 20) | key;
        for (std::uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
            const std::uint64_t entry = slots_[slot];
            if ((entry >> 12) == wanted)
                return static_cast<int>(entry & 0xFFF);
            if (static_cast<std::uint32_t>(entry >> 32) != generation_)
                return -1;
        }
    }
    // Does not look for an existing key: callers add a pair only after find has failed for it.
    void addToTable(unsigned prefix, unsigned index, int code) {
        const std::uint32_t key = (prefix << 8) | index;
        std::uint32_t slot = hash(key);
        while (static_cast<std::uint32_t>(slots_[slot] >> 32) == generation_)
            slot = (slot + 1) & kMask;
        // Generation in the top 32 bits, the 20-bit key (12 of prefix, 8 of index) in the middle,
        // the code in the low 12.
        slots_[slot] = (std::uint64_t{generation_} << 32) | (std::uint64_t{key} << 12) |
                       static_cast<std::uint64_t>(code);
    }

    static constexpr std::uint32_t kSize = 2 * kMaxCodes;
    static constexpr std::uint32_t kMask = kSize - 1;
    // The product wraps at 32 bits; its bits 12 to 24 give a slot from 0 to 8191.
    static std::uint32_t hash(std::uint32_t key) { return (key * 2654435761u >> 12) & kMask; }
    // Generation 0 marks a slot never written.
    std::array<std::uint64_t, kSize> slots_{};
    std::array<std::uint64_t, kMaxCodes> lastChild_{};
    std::uint32_t generation_ = 0;
};

LzwEncoder::LzwEncoder() : table_(std::make_unique<StringTable>()) {}
// Defined here because StringTable must be a complete type where its owner destroys it.
LzwEncoder::~LzwEncoder() = default;

// Codes are packed from the least significant bit up. Fewer than 32 bits are pending on entry and
// a code adds at most 12, so the 64-bit accumulator cannot overflow. Four bytes leave at a time,
// lowest first.
void LzwEncoder::putCode(unsigned code) {
    accumulator_ |= std::uint64_t{code} << pending_;
    pending_ += codeBits_;
    if (pending_ >= 32) {
        const auto word = static_cast<std::uint32_t>(accumulator_);
        const std::uint8_t four[4] = {
            static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
        out_->insert(out_->end(), four, four + 4);
        accumulator_ >>= 32;
        pending_ -= 32;
    }
}

// `out` is kept by pointer and appended to, so it must stay alive until end. With minCodeSize 2,
// codes 0 to 3 are the indices, 4 is the clear code, 5 the end code, and 6 the first string added;
// codes start 3 bits wide.
void LzwEncoder::begin(int minCodeSize, std::vector<std::uint8_t>& out) {
    assert(minCodeSize >= 2 && minCodeSize <= 8);
    out_ = &out;
    accumulator_ = 0;
    pending_ = 0;
    minCodeSize_ = minCodeSize;
    codeBits_ = minCodeSize + 1;
    nextCode_ = (1 << minCodeSize) + 2;
    prefix_ = -1;
    table_->clear();
    putCode(1u << minCodeSize);
}

// Writes the string `prefix` and records it extended by `next` as a new code. `next` itself is not
// written: the caller starts the following string with it.
void LzwEncoder::closeString(unsigned prefix, unsigned next) {
    putCode(prefix);
    if (nextCode_ < kMaxCodes) {
        table_->add(prefix, next, nextCode_);
        ++nextCode_;
        // The decoder learns each code one step later, so the width
        // grows once the code just added no longer fits.
        if (nextCode_ > (1 << codeBits_) && codeBits_ < kMaxCodeBits)
            ++codeBits_;
    } else {
        // All 4096 codes are taken, so nothing is added. The clear code still goes out at the old
        // width, as the decoder narrows its codes only after reading it.
        const unsigned clearCode = 1u << minCodeSize_;
        putCode(clearCode);
        table_->clear();
        codeBits_ = minCodeSize_ + 1;
        nextCode_ = static_cast<int>(clearCode) + 2;
    }
}

// Each index must be below 1 << minCodeSize, or it would be taken for the clear code or a later
// one. With minCodeSize 2, the indices 1 1 1 write code 1, add code 6 for "1 1", and leave 6 as
// the open string.
void LzwEncoder::add(std::span<const std::uint8_t> indices) {
    if (indices.empty())
        return;
    StringTable& table = *table_;
    std::size_t i = 0;
    int prefix = prefix_;
    if (prefix < 0)
        prefix = indices[i++];
    for (; i < indices.size(); ++i) {
        const unsigned index = indices[i];
        const int found = table.find(static_cast<unsigned>(prefix), index);
        if (found >= 0) {
            prefix = found;
            continue;
        }
        closeString(static_cast<unsigned>(prefix), index);
        prefix = static_cast<int>(index);
    }
    // The open string stays unwritten, so how the indices are split between calls does not change
    // the codes.
    prefix_ = prefix;
}

void LzwEncoder::add(std::span<const std::uint8_t> indices,
                     std::span<const std::uint8_t> alternatives, bool alternativesFirst) {
    if (alternativesFirst)
        addEither<true>(indices, alternatives);
    else
        addEither<false>(indices, alternatives);
}

// Like the plain add, but a string may go on with either of two indices, which makes matches
// longer. `alternatives` needs an entry for each index. The flag settles which is looked up first
// and, where neither matches, which starts the new string. The very first pixel is taken from
// `indices`.
template <bool alternativesFirst>
void LzwEncoder::addEither(std::span<const std::uint8_t> indices,
                           std::span<const std::uint8_t> alternatives) {
    if (indices.empty())
        return;
    StringTable& table = *table_;
    const unsigned clearCode = 1u << minCodeSize_;
    std::size_t i = 0;
    int prefix = prefix_;
    if (prefix < 0)
        prefix = indices[i++];
    for (; i < indices.size(); ++i) {
        const std::uint8_t first = alternativesFirst ? alternatives[i] : indices[i];
        const std::uint8_t second = alternativesFirst ? indices[i] : alternatives[i];
        int found = table.find(static_cast<unsigned>(prefix), first);
        if (found < 0 && second != first)
            found = table.find(static_cast<unsigned>(prefix), second);
        if (found >= 0) {
            prefix = found;
            continue;
        }
        // An alternative wider than the codes cannot start a string.
        const unsigned start =
            alternativesFirst && alternatives[i] < clearCode ? alternatives[i] : indices[i];
        closeString(static_cast<unsigned>(prefix), start);
        prefix = static_cast<int>(start);
    }
    prefix_ = prefix;
}

// Writes the string still open, if there is one, then the end code. The last byte is filled up
// with zero bits, and pending_ can drop below 0 in the loop, hence the reset after it.
void LzwEncoder::end() {
    if (prefix_ >= 0)
        putCode(static_cast<unsigned>(prefix_));
    putCode((1u << minCodeSize_) + 1);
    for (; pending_ > 0; pending_ -= 8) {
        out_->push_back(static_cast<std::uint8_t>(accumulator_));
        accumulator_ >>= 8;
    }
    pending_ = 0;
    accumulator_ = 0;
    prefix_ = -1;
}

std::vector<std::uint8_t> lzwEncode(std::span<const std::uint8_t> indices, int minCodeSize) {
    std::vector<std::uint8_t> out;
    LzwEncoder encoder;
    encoder.begin(minCodeSize, out);
    encoder.add(indices);
    encoder.end();
    return out;
}

namespace {

// The codes of the image data, least significant bit first.
class CodeReader {
  public:
    explicit CodeReader(std::span<const std::uint8_t> codes) : codes_(codes) {}
    // False when the data ends before a whole code of `bits` bits.
    bool next(int bits, int& code) {
        // Loads only while fewer than `bits` bits are there, so with codes of at most 12 bits the
        // accumulator never holds more than 19.
        while (available_ < bits && pos_ < codes_.size()) {
            accumulator_ |= static_cast<std::uint32_t>(codes_[pos_++]) << available_;
            available_ += 8;
        }
        if (available_ < bits)
            return false;
        code = static_cast<int>(accumulator_ & ((1u << bits) - 1));
        accumulator_ >>= bits;
        available_ -= bits;
        return true;
    }

  private:
    std::span<const std::uint8_t> codes_;
    std::size_t pos_ = 0;
    std::uint32_t accumulator_ = 0;
    int available_ = 0;
};

// The strings the codes stand for, each its prefix's string and one index.
struct StringTable {
    std::array<std::uint16_t, kMaxCodes> prefixOf{};
    std::array<std::uint8_t, kMaxCodes> lastOf{};
    std::array<std::uint8_t, kMaxCodes> firstOf{};
    std::array<std::uint16_t, kMaxCodes> lengthOf{};

    // Only the single-index strings are set up; the clear and end codes keep length 0 and are
    // handled by the decoding loop before any lookup.
    explicit StringTable(int clearCode) {
        for (int code = 0; code < clearCode; ++code) {
            lastOf[code] = static_cast<std::uint8_t>(code);
            firstOf[code] = static_cast<std::uint8_t>(code);
            lengthOf[code] = 1;
        }
    }
    // `code` becomes the string of `previous` followed by `last`.
    void add(int code, int previous, std::uint8_t last) {
        prefixOf[code] = static_cast<std::uint16_t>(previous);
        lastOf[code] = last;
        firstOf[code] = firstOf[previous];
        lengthOf[code] = static_cast<std::uint16_t>(lengthOf[previous] + 1);
    }
    // Writes the string of `code` to `out`; returns its length.
    std::size_t spell(int code, std::uint8_t* out) const {
        const std::size_t length = lengthOf[code];
        for (std::size_t i = length; i > 0; --i) {
            out[i - 1] = lastOf[code];
            code = prefixOf[code];
        }
        return length;
    }
};

}  // namespace

// Succeeds as soon as `pixelCount` pixels are out, without asking for an end code or looking at
// what follows; an end code before that is an error. Pixels already passed to `out` are not taken
// back on failure.
bool lzwDecodeTo(std::span<const std::uint8_t> codes, int minCodeSize, std::size_t pixelCount,
                 const std::function<void(const std::uint8_t*, std::size_t)>& out,
                 std::string& error) {
    std::size_t produced = 0;
    if (minCodeSize < 1 || minCodeSize > 8) {
        error = "LZW minimum code size " + std::to_string(minCodeSize) + " is out of range";
        return false;
    }
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    StringTable table(clearCode);
    CodeReader in(codes);

    int codeBits = minCodeSize + 1;
    int nextCode = endCode + 1;
    int previous = -1;
    // Each added string is one index longer than an earlier one, so no string outgrows kMaxCodes.
    std::vector<std::uint8_t> scratch(kMaxCodes);
    auto endsEarly = [&] {
        error = "image data ends after " + std::to_string(produced) + " of " +
                std::to_string(pixelCount) + " pixels";
        return false;
    };

    while (produced < pixelCount) {
        int code = 0;
        if (!in.next(codeBits, code))
            return endsEarly();
        if (code == clearCode) {
            codeBits = minCodeSize + 1;
            nextCode = endCode + 1;
            previous = -1;
            continue;
        }
        if (code == endCode)
            return endsEarly();
        // The first code after a clear has no string before it to extend, so it must be a plain
        // index and adds no entry.
        if (previous < 0) {
            if (code >= clearCode) {
                error = "image data starts with an undefined code";
                return false;
            }
            const std::uint8_t index = static_cast<std::uint8_t>(code);
            out(&index, 1);
            ++produced;
            previous = code;
            continue;
        }
        if (code > nextCode || (code == nextCode && nextCode >= kMaxCodes)) {
            error = "image data holds an undefined code";
            return false;
        }
        // Code == nextCode is the one string the decoder cannot know yet:
        // the previous string followed by its own first index.
        const bool known = code < nextCode;
        // With minCodeSize 2, codes 1 then 6: 6 equals nextCode, so its first index is that of
        // string 1. Entry 6 becomes "1 1" before it is spelled out below.
        const std::uint8_t first = known ? table.firstOf[code] : table.firstOf[previous];
        // A full table is no error: decoding goes on with 12-bit codes and the entries it has,
        // until a clear code comes.
        if (nextCode < kMaxCodes) {
            table.add(nextCode, previous, first);
            ++nextCode;
            if (nextCode == (1 << codeBits) && codeBits < kMaxCodeBits)
                ++codeBits;
        }
        const std::size_t length = table.spell(code, scratch.data());
        // The last string may run past the picture; the surplus is cut off.
        const std::size_t count = std::min(length, pixelCount - produced);
        out(scratch.data(), count);
        produced += count;
        previous = code;
    }
    return true;
}

bool lzwDecode(std::span<const std::uint8_t> codes, int minCodeSize, std::size_t pixelCount,
               std::vector<std::uint8_t>& indices, std::string& error) {
    indices.clear();
    // The reservation is capped at 1 << 20, so a large pixelCount claims more memory only as
    // pixels are really decoded.
    indices.reserve(std::min<std::size_t>(pixelCount, 1u << 20));
    return lzwDecodeTo(
        codes, minCodeSize, pixelCount,
        [&](const std::uint8_t* p, std::size_t n) { indices.insert(indices.end(), p, p + n); },
        error);
}

}  // namespace flitool

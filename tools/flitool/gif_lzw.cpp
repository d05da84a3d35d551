/*
 * Turns pixel indices into GIF's LZW code stream and back, as bare codes without sub-block
 * lengths. The encoder looks up growing strings in a hash table and sends their codes through a
 * bit packer; the decoder rebuilds the strings from arrays that link each code to its prefix. The
 * string table itself is not sent: both sides add the same strings in the same order, and code
 * widths follow from how many were added. A clear code starts both over.
 */
#include "tools/flitool/gif_lzw.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace flitool {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    // Codes are packed lowest bit first. At most 7 bits wait from the call before, so a 12-bit
    // code makes 19, within the 32-bit accumulator. The 3-bit codes 4, 1 and 6 make 0x18C: 0x8C
    // goes out and one bit waits.
    void put(unsigned code, int bits) {
        accumulator_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            count_ -= 8;
        }
    }
    // Pads the last partial byte with zero bits; without this up to 7 bits of the final code would
    // be lost.
    void flush() {
        if (count_ > 0)
            out_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
        accumulator_ = 0;
        count_ = 0;
    }

  private:
    std::vector<std::uint8_t>& out_;
    std::uint32_t accumulator_ = 0;
    int count_ = 0;
};

// The string table of the encoder: (prefix code, next index) -> code, in an
// open-addressed table twice the size of the code space so that probes stay short.
class StringTable {
  public:
    // Must run before the first lookup: keys_ starts as zeros, and 0 is a real key (prefix 0,
    // index 0), so a probe would find no empty slot to stop at. Old codes may stay, as they are
    // read only behind a matching key.
    void clear() { keys_.fill(kEmpty); }
    int find(unsigned prefix, unsigned index) const {
        const std::uint32_t key = (prefix << 8) | index;
        // The probe ends because fewer than 4096 strings share 8192 slots, so there is an empty
        // one to meet.
        for (std::uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
            if (keys_[slot] == kEmpty)
                return -1;
            if (keys_[slot] == key)
                return codes_[slot];
        }
    }
    // Expects a pair that find() has just missed; it takes the first empty slot without looking
    // for an equal key.
    void add(unsigned prefix, unsigned index, int code) {
        const std::uint32_t key = (prefix << 8) | index;
        std::uint32_t slot = hash(key);
        while (keys_[slot] != kEmpty)
            slot = (slot + 1) & kMask;
        keys_[slot] = key;
        codes_[slot] = static_cast<std::uint16_t>(code);
    }

  private:
    static constexpr std::uint32_t kSize = 2 * kMaxCodes;
    static constexpr std::uint32_t kMask = kSize - 1;
    // A key has 20 bits, a 12-bit prefix above an 8-bit index, so none can equal this marker.
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    static std::uint32_t hash(std::uint32_t key) { return (key * 2654435761u >> 12) & kMask; }
    std::array<std::uint32_t, kSize> keys_{};
    std::array<std::uint16_t, kSize> codes_{};
};

}  // namespace

std::vector<std::uint8_t> lzwEncode(std::span<const std::uint8_t> indices, int minCodeSize) {
    assert(minCodeSize >= 2 && minCodeSize <= 8);
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    std::vector<std::uint8_t> out;
    BitWriter bits(out);
    StringTable table;
    table.clear();
    int codeBits = minCodeSize + 1;
    int nextCode = endCode + 1;
    bits.put(static_cast<unsigned>(clearCode), codeBits);
    if (indices.empty()) {
        bits.put(static_cast<unsigned>(endCode), codeBits);
        bits.flush();
        return out;
    }
    // Holds the code of the longest string matched so far. A single index is its own code, so
    // indices must be below clearCode.
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const unsigned index = indices[i];
        const int found = table.find(static_cast<unsigned>(prefix), index);
        if (found >= 0) {
            prefix = found;
            continue;
        }
        bits.put(static_cast<unsigned>(prefix), codeBits);
        if (nextCode < kMaxCodes) {
            table.add(static_cast<unsigned>(prefix), index, nextCode);
            ++nextCode;
            // The decoder learns each code one step later, so the width
            // grows once the code just added no longer fits.
            if (nextCode > (1 << codeBits) && codeBits < kMaxCodeBits)
                ++codeBits;
        } else {
            // The clear code still goes out at the old width, because the decoder resets its width
            // only after reading it.
            bits.put(static_cast<unsigned>(clearCode), codeBits);
            table.clear();
            codeBits = minCodeSize + 1;
            nextCode = endCode + 1;
        }
        prefix = static_cast<int>(index);
    }
    bits.put(static_cast<unsigned>(prefix), codeBits);
    bits.put(static_cast<unsigned>(endCode), codeBits);
    bits.flush();
    return out;
}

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
    std::array<std::uint16_t, kMaxCodes> prefixOf{};
    std::array<std::uint8_t, kMaxCodes> lastOf{};
    std::array<std::uint8_t, kMaxCodes> firstOf{};
    std::array<std::uint16_t, kMaxCodes> lengthOf{};
    for (int code = 0; code < clearCode; ++code) {
        lastOf[code] = static_cast<std::uint8_t>(code);
        firstOf[code] = static_cast<std::uint8_t>(code);
        lengthOf[code] = 1;
    }

    int codeBits = minCodeSize + 1;
    int nextCode = endCode + 1;
    int previous = -1;
    std::size_t bytePos = 0;
    std::uint32_t accumulator = 0;
    int available = 0;
    std::vector<std::uint8_t> scratch(kMaxCodes);
    auto endsEarly = [&] {
        error = "image data ends after " + std::to_string(produced) + " of " +
                std::to_string(pixelCount) + " pixels";
        return false;
    };

    // Stops at the last pixel wanted, so no end code is required and whatever follows is ignored.
    while (produced < pixelCount) {
        while (available < codeBits && bytePos < codes.size()) {
            accumulator |= static_cast<std::uint32_t>(codes[bytePos++]) << available;
            available += 8;
        }
        if (available < codeBits)
            return endsEarly();
        const int code = static_cast<int>(accumulator & ((1u << codeBits) - 1));
        accumulator >>= codeBits;
        available -= codeBits;

        if (code == clearCode) {
            codeBits = minCodeSize + 1;
            nextCode = endCode + 1;
            // The first code after a clear has no string before it to extend, so it adds no entry.
            previous = -1;
            continue;
        }
        if (code == endCode)
            return endsEarly();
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
        // For pixels 1, 1, 1 with minCodeSize 2 the encoder sends 4, 1, 6. Code 6 arrives while
        // nextCode is 6, so it is string 1 plus its own first index: 1, 1.
        const std::uint8_t first = known ? firstOf[code] : firstOf[previous];
        if (nextCode < kMaxCodes) {
            // The entry is stored before the walk below, which may start at this very code.
            prefixOf[nextCode] = static_cast<std::uint16_t>(previous);
            lastOf[nextCode] = first;
            firstOf[nextCode] = firstOf[previous];
            lengthOf[nextCode] = static_cast<std::uint16_t>(lengthOf[previous] + 1);
            ++nextCode;
            // This tests for equality because the decoder is one entry behind. With minCodeSize 2
            // the encoder widens on adding code 8, the decoder on adding code 7, both after the
            // third code.
            if (nextCode == (1 << codeBits) && codeBits < kMaxCodeBits)
                ++codeBits;
        }
        int walk = code;
        const std::size_t length = lengthOf[walk];
        // Prefix links run from last index to first, so the string is filled in from its end.
        for (std::size_t i = length; i > 0; --i) {
            scratch[i - 1] = lastOf[walk];
            walk = prefixOf[walk];
        }
        // A string that runs past the last pixel is cut, so out never receives more than
        // pixelCount indices.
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
    // The reservation is capped at 1048576 bytes, so a large pixelCount with little data behind it
    // does not claim its full size up front.
    indices.reserve(std::min<std::size_t>(pixelCount, 1u << 20));
    return lzwDecodeTo(
        codes, minCodeSize, pixelCount,
        [&](const std::uint8_t* p, std::size_t n) { indices.insert(indices.end(), p, p + n); },
        error);
}

}  // namespace flitool

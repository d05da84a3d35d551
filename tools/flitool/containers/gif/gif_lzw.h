// The variable-length LZW coding of GIF image data: codes of 3 to 12 bits
// packed from the least significant bit on, with a clear code and an end
// code after the 2^minCodeSize literal codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace flitool {

// Codes indices as they arrive, so that no image needs to be held whole.
// One encoder codes image after image; its string table is reused, not
// cleared, between them.
class LzwEncoder {
  public:
    LzwEncoder();
    ~LzwEncoder();
    LzwEncoder(const LzwEncoder&) = delete;
    LzwEncoder& operator=(const LzwEncoder&) = delete;

    // Starts a code stream for indices below 2^minCodeSize (2 to 8) with
    // its clear code; the codes are appended to `out`.
    void begin(int minCodeSize, std::vector<std::uint8_t>& out);
    void add(std::span<const std::uint8_t> indices);
    // The same where each index may be coded as its alternative instead
    // (both show the same): whichever goes on with the string being coded,
    // the index tried first, or with `alternativesFirst` the alternative,
    // which then also starts the next string where the codes hold it. Runs
    // of a transparent index make the longest strings in one picture, runs
    // of the colours it keeps in another.
    void add(std::span<const std::uint8_t> indices, std::span<const std::uint8_t> alternatives,
             bool alternativesFirst = false);
    // The end code and the last partial byte.
    void end();

  private:
    class StringTable;
    void putCode(unsigned code);
    // Codes `prefix`, whose string does not go on with `next`, and learns
    // that longer string, or clears the table once it is full.
    void closeString(unsigned prefix, unsigned next);
    template <bool alternativesFirst>
    void addEither(std::span<const std::uint8_t> indices,
                   std::span<const std::uint8_t> alternatives);

    std::unique_ptr<StringTable> table_;
    std::vector<std::uint8_t>* out_ = nullptr;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;
    int minCodeSize_ = 2;
    int codeBits_ = 3;
    int nextCode_ = 0;
    int prefix_ = -1;
};

// The code stream for `indices`, each below 2^minCodeSize (2 to 8), clear
// code first and end code last, not yet cut into sub-blocks.
std::vector<std::uint8_t> lzwEncode(std::span<const std::uint8_t> indices, int minCodeSize);

// Decodes a code stream (minCodeSize 1 to 8) into exactly `pixelCount` indices. Returns false with
// `error` set when the stream is broken or ends before `pixelCount` indices;
// data after the end code, or after the last pixel, is ignored.
bool lzwDecode(std::span<const std::uint8_t> codes, int minCodeSize, std::size_t pixelCount,
               std::vector<std::uint8_t>& indices, std::string& error);

// The same, handing the indices to `out` in pieces as they are decoded, so
// that no image needs to be held whole.
bool lzwDecodeTo(std::span<const std::uint8_t> codes, int minCodeSize, std::size_t pixelCount,
                 const std::function<void(const std::uint8_t*, std::size_t)>& out,
                 std::string& error);

}  // namespace flitool

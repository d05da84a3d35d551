// The FLI encoder: turns a series of 320x200 pictures with 6-bit palettes
// into the bytes of a FLI file, each frame as small as the chunk types allow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/fli.h"

namespace flitool {

// One chunk of a frame being written: its type and payload.
struct FrameChunk {
    std::uint16_t type = 0;
    std::vector<std::uint8_t> payload;
};

// A chunk's size as written: kept even, as FLI writers have always done.
std::size_t chunkSize(const FrameChunk& chunk);
// A frame's size as written: its header and its chunks.
std::size_t frameSize(std::span<const FrameChunk> chunks);
// Appends a frame of `chunks` to `bytes`, each chunk padded to its size.
void writeFrame(std::vector<std::uint8_t>& bytes, std::span<const FrameChunk> chunks);

// One picture as the player shows it: palette indices, 200 lines of 320,
// and 256 palette entries of red, green, blue levels 0-63.
struct Picture {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(cinaro::kPixelCount);
    std::array<std::uint8_t, cinaro::kPaletteBytes> palette{};

    friend bool operator==(const Picture&, const Picture&) = default;
};

using cinaro::level8To6;

// What a frame does to the pixels; `None` leaves them as they are.
enum class PixelChunk : std::uint8_t { None, Lc, Brun, Copy, Black };

// A set of PixelChunk values the encoder may choose from for one frame.
using ChunkChoices = unsigned;
constexpr ChunkChoices choiceOf(PixelChunk kind) {
    return 1u << static_cast<unsigned>(kind);
}
inline constexpr ChunkChoices kAnyChunk = choiceOf(PixelChunk::None) | choiceOf(PixelChunk::Lc) |
                                          choiceOf(PixelChunk::Brun) | choiceOf(PixelChunk::Copy) |
                                          choiceOf(PixelChunk::Black);

// A signed 16-bit frameCount holds at most this many frames.
inline constexpr std::size_t kMaxFrames = 32767;

// Chunk payloads, each without its 6-byte chunk header.
// The changed entries of `after` against `before`; empty when none changed.
std::vector<std::uint8_t> encodeColorDelta(std::span<const std::uint8_t> before,
                                           std::span<const std::uint8_t> after);
// All 256 entries in one packet.
std::vector<std::uint8_t> encodeColorFull(std::span<const std::uint8_t> palette);
std::vector<std::uint8_t> encodeBrun(std::span<const std::uint8_t> pixels);
// The lines between the first and the last changed one; empty when no pixel changed.
std::vector<std::uint8_t> encodeLc(std::span<const std::uint8_t> before,
                                   std::span<const std::uint8_t> after);

// The same line codings for pictures of any size (FLC's DELTA_FLI and
// BYTE_RUN). encodeBrunWithin gives nothing when the coding would be more
// than `limit` bytes, and stops as soon as it knows; with `packetLimit`
// every line keeps to 255 packets, without it (FLC) a line's count past 255
// is stored as 0.
std::vector<std::uint8_t> encodeLc(std::span<const std::uint8_t> before,
                                   std::span<const std::uint8_t> after, int width, int height);
// encodeLc if it is at most `limit` bytes; it stops once it passes them.
std::optional<std::vector<std::uint8_t>> encodeLcWithin(std::span<const std::uint8_t> before,
                                                        std::span<const std::uint8_t> after,
                                                        int width, int height, std::size_t limit);
std::optional<std::vector<std::uint8_t>> encodeBrunWithin(std::span<const std::uint8_t> pixels,
                                                          int width, int height, std::size_t limit,
                                                          bool packetLimit);

// Adds frames one by one and keeps only what the next frame and the ring
// frame need. The same pictures always give the same bytes.
class FliEncoder {
  public:
    // `allowed` narrows the encoder's choice of pixel chunk for this frame;
    // a choice that cannot reproduce the picture (FLI_BLACK for a picture
    // that is not all 0, no chunk for a changed picture) is never taken, and
    // FLI_COPY stands in when nothing allowed fits. The first frame always
    // gets FLI_BRUN or FLI_COPY. Returns false once kMaxFrames are held.
    bool addFrame(const Picture& picture, ChunkChoices allowed = kAnyChunk);

    // Appends the ring frame, which turns the last picture back into the
    // first, and returns the whole file. Requires at least one frame.
    std::vector<std::uint8_t> finish(std::int16_t speed, ChunkChoices ringAllowed = kAnyChunk);

    std::size_t frameCount() const { return frameCount_; }
    // The pixel chunk chosen for each frame so far, the ring frame last after finish().
    const std::vector<PixelChunk>& pixelChunks() const { return pixelChunks_; }

  private:
    void appendFrame(const Picture& before, const Picture& after, ChunkChoices allowed);

    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(cinaro::kFliHeaderSize);
    Picture first_;
    Picture last_;
    std::size_t frameCount_ = 0;
    std::vector<PixelChunk> pixelChunks_;
};

}  // namespace flitool

// The FLC encoder: turns a series of pictures of one size with 8-bit
// palettes into the bytes of a FLC file, each frame as small as the chunk
// types allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cinaro/fli/flc.h"

namespace flitool {

// What a frame does to the pixels; `None` leaves them as they are.
enum class FlcPixelChunk : std::uint8_t { None, Delta, DeltaFli, ByteRun, Copy, Black };

// A 16-bit frame count holds at most this many frames.
inline constexpr std::size_t kMaxFlcFrames = 65535;

// Chunk payloads, each without its 6-byte chunk header.
// DELTA_FLC from `before` to `after`; empty when no pixel changed.
std::vector<std::uint8_t> encodeFlcDelta(const cinaro::FlcPicture& before,
                                         const cinaro::FlcPicture& after);
std::vector<std::uint8_t> encodeFlcByteRun(const cinaro::FlcPicture& picture);

// Adds frames one by one and keeps only what the next frame and the ring
// frame need. The same pictures always give the same bytes.
class FlcEncoder {
  public:
    FlcEncoder(int width, int height) : width_(width), height_(height) {}

    int width() const { return width_; }
    int height() const { return height_; }

    // Every picture has the encoder's size. Returns false once
    // kMaxFlcFrames are held.
    bool addFrame(const cinaro::FlcPicture& picture);

    // Appends the ring frame, which turns the last picture back into the
    // first, fills in the header and returns the whole file. Requires at
    // least one frame.
    std::vector<std::uint8_t> finish(std::uint32_t speedMs);

    std::size_t frameCount() const { return frameCount_; }
    // The bytes of the file so far, without the ring frame.
    std::size_t size() const { return bytes_.size(); }
    // The pixel chunk chosen for each frame so far, the ring frame last after finish().
    const std::vector<FlcPixelChunk>& pixelChunks() const { return pixelChunks_; }

  private:
    void appendFrame(const cinaro::FlcPicture* before, const cinaro::FlcPicture& after);

    int width_;
    int height_;
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(cinaro::kFlcHeaderSize);
    cinaro::FlcPicture first_;
    cinaro::FlcPicture last_;
    std::size_t frameCount_ = 0;
    std::size_t frame2Offset_ = 0;
    std::vector<FlcPixelChunk> pixelChunks_;
};

}  // namespace flitool

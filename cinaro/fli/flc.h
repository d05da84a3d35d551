// FLC, the variable-size successor of FLI: its header, its picture, the
// walk over a whole file and the walk over a frame. Reads stay inside
// the bytes given, writes inside the picture and its palette, whatever the
// file holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/file_walk.h"
#include "cinaro/fli/fli.h"
#include "cinaro/fli/frame_walk.h"

namespace cinaro {

inline constexpr std::uint16_t kFlcMagic = 0xAF12;
// Variants of the family that flitool recognises but does not read.
inline constexpr std::uint16_t kFlcDeepMagic = 0xAF44;
inline constexpr std::uint16_t kFlcHuffmanMagic = 0xAF30;
inline constexpr std::uint16_t kFlcBwtMagic = 0xAF31;

inline constexpr std::size_t kFlcHeaderSize = 128;
// Keeps a picture at 64 MiB at most, whatever size a file declares.
inline constexpr int kFlcMaxSide = 8192;

// Top-level chunk types other than frames.
inline constexpr std::uint16_t kFlcPrefixChunk = 0xF100;
inline constexpr std::uint16_t kFlcSegmentTable = 0xF1FB;

enum FlcChunkType : std::uint16_t {
    FLC_COLOR_256 = 4,
    FLC_DELTA_FLC = 7,
    FLC_COLOR_64 = 11,
    FLC_DELTA_FLI = 12,
    FLC_BLACK = 13,
    FLC_BYTE_RUN = 15,
    FLC_COPY = 16,
    FLC_PSTAMP = 18,
    FLC_DTA_BRUN = 25,
    FLC_DTA_COPY = 26,
    FLC_DTA_LC = 27,
};

struct FlcHeader {
    std::uint32_t size = 0;
    std::uint16_t magic = 0;
    std::uint16_t frames = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t depth = 0;
    std::uint16_t flags = 0;
    std::uint32_t speedMs = 0;
    std::uint32_t created = 0;
    std::uint32_t creator = 0;
    std::uint32_t updated = 0;
    std::uint32_t updater = 0;
    std::uint16_t aspectDx = 0;
    std::uint16_t aspectDy = 0;
    std::uint32_t oframe1 = 0;
    std::uint32_t oframe2 = 0;
};

FlcHeader parseFlcHeader(std::span<const std::uint8_t, kFlcHeaderSize> bytes);

// The magic at offset 4 of a file of this family (FLI or FLC); 0 when the
// file is too short to have one.
std::uint16_t familyMagic(std::span<const std::uint8_t> file);
// 0xAF12 or one of its unsupported variants.
bool isFlcFamilyMagic(std::uint16_t magic);

// One picture of a FLC file: palette indices, `height` rows of `width`,
// and 256 entries of red, green, blue levels 0-255.
struct FlcPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, kPaletteBytes> palette{};
    // Set by decodeFlcFrame's BLACK and cleared by its other pixel chunks,
    // so that clearing a picture that is black already costs nothing. Code
    // that writes `pixels` itself leaves it false or sets it false.
    bool knownBlack = false;

    // The pictures themselves: what the decoder knows of one is no part of it.
    friend bool operator==(const FlcPicture& a, const FlcPicture& b) {
        return a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
               a.palette == b.palette;
    }
};

// A zeroed picture, or nothing with `error` set when a side is 0 or over
// kFlcMaxSide; nothing is allocated then.
std::optional<FlcPicture> makeFlcPicture(int width, int height, std::string& error);

// Applies one frame, its 16-byte header first, to `picture`. `observer`
// may be null.
void decodeFlcFrame(FlcPicture& picture, std::span<const std::uint8_t> frame,
                    FrameObserver* observer = nullptr);

// "COLOR_256", "DELTA_FLC", ..., or "type 14".
std::string flcChunkTypeName(std::uint16_t type);

// A frame as `flitool info` shows it: its chunks, and one plain sentence
// per problem ("chunk 1 (DELTA_FLC) at offset 22: ...") and per remark.
struct FlcFrameInfo {
    std::vector<ChunkInfo> chunks;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

// Decodes `frame` onto `picture` and tells what it found.
FlcFrameInfo inspectFlcFrame(std::span<const std::uint8_t> frame, FlcPicture& picture);

// ---- the walk over a whole file ----

struct FlcTopChunk {
    std::size_t offset = 0;
    std::uint32_t size = 0;
    std::uint16_t type = 0;
};

enum class FlcScanState : std::uint8_t {
    Read,         // header read, frames walked (see stop)
    TooShort,     // fewer than 128 bytes
    NotFlc,       // another magic
    Unsupported,  // a variant or depth flitool does not read
    BadSize,      // width or height 0 or over the cap
};

struct FlcScan {
    FlcScanState state = FlcScanState::TooShort;
    FlcHeader header;
    std::vector<FlcTopChunk> topChunks;  // before frame 1 and between frames
    std::vector<StoredFrame> frames;     // frame 1 on, the ring frame last when there
    bool ringFrame = false;
    // Why the walk stopped before it found every frame (or why the file
    // is not read at all); one sentence that names the offset.
    std::optional<std::string> stop;
    std::size_t bytesAfter = 0;       // after the last frame or chunk walked
    std::size_t framesShown() const;  // frames found, the ring frame not counted
    // Harmless damage the walk read past, one sentence each: a last frame
    // whose size runs past the end of the file while all its chunks lie
    // inside and end the file (real writers leave this); the frame holds
    // the bytes there are.
    std::vector<std::string> warnings;
};

// The FLC walk a frame at a time, for a reader that uses each frame as it
// comes: the header checks and the search for frame 1 are done when it is
// made, and scanFlc is this walk run to its end.
class FlcWalker {
  public:
    explicit FlcWalker(std::span<const std::uint8_t> file);
    // Walks one frame further (past any top-level chunks before it): true
    // with the frame at scan().frames.back(), false once the walk has
    // ended (scan().stop says why, if it stopped).
    bool step();
    const FlcScan& scan() const { return scan_; }
    FlcScan take() { return std::move(scan_); }

  private:
    bool end();

    std::span<const std::uint8_t> file_;
    FlcScan scan_;
    std::size_t pos_ = 0;
    std::size_t expected_ = 0;  // frames + 1, or 0 when the header names none
    bool walking_ = false;
};

FlcScan scanFlc(std::span<const std::uint8_t> file);

}  // namespace cinaro

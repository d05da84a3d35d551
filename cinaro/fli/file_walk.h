// The walks over whole files: a frame as stored in a FLI or FLC file, and
// the FLI walk the way the player reads it (the header checks, then per
// frame its header, magic, size limit and bytes). The FLC walk is scanFlc
// (flc.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/fli.h"

namespace cinaro {

enum class FileFormat : std::uint8_t { Fli, Flc };

struct StoredFrame {
    FileFormat format = FileFormat::Fli;
    int number = 0;          // from 1; in FLC, frames + 1 is the ring frame
    std::size_t offset = 0;  // in the file
    FrameHeader header;
    std::span<const std::uint8_t> bytes;  // the frame as read, header first
};

// "frame 3 at offset 1234: ", the start of a sentence about the frame.
std::string frameLabel(const StoredFrame& frame);

struct FliScan {
    std::optional<FliHeader> header;  // set once the 128 bytes are there and the magic fits
    std::vector<StoredFrame> frames;  // frame 1 up to the ring frame, or up to a failed read
    // The first failed reader check, which stops the player: one sentence
    // with the frame's number and offset where there is one.
    std::optional<std::string> stop;
    // The reader check that failed; nothing when all passed.
    std::optional<ReaderCheck> failedCheck;
    std::size_t framesExpected = 0;  // the frames the player reads: frameCount + 1, or 1
    std::size_t bytesAfter = 0;      // file bytes behind the last frame the player reads
};

// The FLI walk a frame at a time, for a reader that uses each frame as it
// comes rather than after the walk: the header checks are done when it is
// made, and scanFli is this walk run to its end. A walk on its own asks for
// the bytes ahead of it (`readAhead`); one whose caller reads each frame
// whole has them come in with those reads.
class FliWalker {
  public:
    explicit FliWalker(std::span<const std::uint8_t> file, bool readAhead = true);
    // Walks one frame further: true with the frame at scan().frames.back(),
    // false once the walk has ended (scan().stop says why, if it stopped).
    bool step();
    const FliScan& scan() const { return scan_; }
    FliScan take() { return std::move(scan_); }

  private:
    bool stop(ReaderCheck check, std::string why);

    std::span<const std::uint8_t> file_;
    FliScan scan_;
    std::size_t offset_ = kFliHeaderSize;
    std::size_t fetched_ = kFliHeaderSize;  // asked for up to here
    bool readAhead_ = true;
    bool ended_ = false;
};

FliScan scanFli(std::span<const std::uint8_t> file);

}  // namespace cinaro

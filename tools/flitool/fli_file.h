// A FLI file in memory, walked frame by frame the way the player reads it:
// the header checks, then per frame its header, magic, size limit and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/fli.h"

namespace flitool {

struct StoredFrame {
    int number = 0;          // from 1
    std::size_t offset = 0;  // in the file
    cinaro::FrameHeader header;
    std::span<const std::uint8_t> bytes;  // the frame as the player reads it, header first
};

struct FliScan {
    std::optional<cinaro::FliHeader> header;  // set once the 128 bytes are there and the magic fits
    std::vector<StoredFrame> frames;  // frame 1 up to the ring frame, or up to a failed read
    // The first failed reader check, which stops the player: one sentence
    // with the frame's number and offset where there is one.
    std::optional<std::string> stop;
    // The reader check that failed; nothing when all passed.
    std::optional<cinaro::ReaderCheck> failedCheck;
    std::size_t framesExpected = 0;  // the frames the player reads: frameCount + 1, or 1
    std::size_t bytesAfter = 0;      // file bytes behind the last frame the player reads
};

std::string frameLabel(const StoredFrame& frame);
FliScan scanFli(std::span<const std::uint8_t> file);

struct LoadedFli {
    std::vector<std::uint8_t> bytes;  // the part of the file the frame walk reaches
    std::uint64_t fileSize = 0;       // the whole file, read or not
    FliScan scan;                     // its frames point into `bytes`
};

// Reads a regular file only as far as the player's frame walk goes (at most
// the header and frameCount + 1 frames of the largest size), so that the
// bytes behind are counted but never read. Returns false with `error` set
// when the file cannot be read.
bool readFli(const std::string& path, LoadedFli& out, std::string& error);

// Reads and scans a FLI file for `command` (such as "flitool export"). When
// the file cannot be read or holds no FLI header, says so on standard error,
// naming the file, and returns nothing.
std::unique_ptr<LoadedFli> loadFli(const std::string& path, const char* command);

}  // namespace flitool

// FLI files for flitool's commands: read as far as the player's frame walk
// (cinaro/fli/file_walk.h) goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/file_walk.h"
#include "tools/flitool/files/input_bytes.h"
#include "tools/flitool/files/input_file.h"

namespace flitool {

using cinaro::FliScan;
using cinaro::frameLabel;
using cinaro::scanFli;
using cinaro::StoredFrame;

struct LoadedFli {
    InputBytes bytes;            // the part of the file the frame walk reaches
    std::uint64_t fileSize = 0;  // the whole file, read or not
    FliScan scan;                // its frames point into `bytes`
    // A mapped file read with `walkLater` is not walked yet: the walk has
    // checked the header, and `scan` is empty until finishWalk.
    std::optional<cinaro::FliWalker> walk;
};

// Reads a regular file, or standard input as "-", only as far as the
// player's frame walk goes (at most the header and frameCount + 1 frames of
// the largest size), so that the bytes behind are counted but never kept.
// A regular file of which the walk may reach `mapFrom` bytes or more is
// mapped (InputFile::mapFromStart), the rest read as the walk goes.
// Returns false with `error` set when the file cannot be read, or was
// shortened while the walk read it.
//
// With `walkLater`, a file that is mapped is not walked: the caller steps
// `out.walk` itself, using each frame as it comes, and then calls
// finishWalk. The bytes of a mapping are only read from the page cache
// when first used, so this saves a long file's second pass.
bool readFli(const std::string& path, LoadedFli& out, std::string& error,
             std::size_t mapFrom = kMapFrom, bool walkLater = false);

// Ends the walk that readFli left to its caller: `scan` and `bytes` then
// stand as readFli would have left them. Returns false with `error` set
// when the file was shortened while it was walked.
bool finishWalk(LoadedFli& fli, std::string& error);

// Reads and scans a FLI file for `command` (such as "flitool export"). When
// the file cannot be read or holds no FLI header, says so on standard error,
// naming the file, and returns nothing.
std::unique_ptr<LoadedFli> loadFli(const std::string& path, const char* command,
                                   bool walkLater = false);

}  // namespace flitool

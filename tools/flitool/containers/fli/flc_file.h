// FLC files for flitool's commands: telling them from FLI files, and
// loading one with the walk of the format library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cinaro/fli/flc.h"
#include "tools/flitool/files/input_bytes.h"

namespace flitool {

// True when the file's magic is FLC's or that of one of its variants; false
// also when it cannot be read or is not a regular file (the FLI path then
// says why).
bool isFlcFamilyFile(const std::string& path);

// The most of a FLC file flitool reads: a frame of the largest picture,
// 8192x8192, is 64 MiB, so this holds a few such frames or thousands of
// ordinary ones.
inline constexpr std::size_t kMaxFlcFileBytes = std::size_t{1} << 30;

// The whole of a regular FLC file of at most kMaxFlcFileBytes, mapped
// where it is large (readInputBytes); its owner checks shortened() once it
// has used the bytes.
std::optional<InputBytes> readFlcBytes(const std::string& path, std::string& error);

struct LoadedFlc {
    InputBytes bytes;
    cinaro::FlcScan scan;  // its frames point into `bytes`
    // A mapped file loaded with `walkLater` is not walked yet: the walk
    // has read the header and found frame 1, and `scan` holds only the
    // header until finishWalk.
    std::optional<cinaro::FlcWalker> walk;
};

// Reads and walks a FLC file for `command` (such as "flitool export"). When
// the file cannot be read or its frames cannot be read (another variant, a
// size over the cap, a file shortened while it was walked), says so on
// standard error and returns nothing.
// With `walkLater`, a file that is mapped is walked by the caller, which
// steps `walk` and uses each frame as it comes, then calls finishWalk.
std::unique_ptr<LoadedFlc> loadFlc(const std::string& path, const char* command,
                                   bool walkLater = false);

// Ends the walk that loadFlc left to its caller and says what loadFlc
// would have said of it: false when the file was shortened meanwhile.
bool finishWalk(LoadedFlc& flc, const std::string& path, const char* command);

}  // namespace flitool

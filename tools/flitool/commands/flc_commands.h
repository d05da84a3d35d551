// The paths of `flitool make` and convert's name test that the commands
// share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cinaro/fli/flc.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/commands/make_pictures.h"
#include "tools/flitool/containers/fli/flc_file.h"

namespace flitool {

inline PictureMakeOptions flcPictureOptions() {
    PictureMakeOptions options;
    options.flc = true;
    return options;
}

// `flitool make` on its exact path, for pictures of 256 colours or fewer:
// PNGs, or the frames of one GIF, keep their colours (and palette PNGs their
// indices) in a FLI or (`flc`) a FLC. `delay` is the speed asked for, ticks
// or milliseconds; without it a GIF's mean delay or the format's default. A
// FLC of more than `maxBytes` (what flitool reads back) is refused before
// anything is written. A picture of more than 256 colours hands the whole
// file to the quantizing path with `pictures`.
int makeExact(const std::string& outPath, const std::vector<std::string>& inputs, bool flc,
              std::optional<long> delay, std::size_t maxBytes, const PictureMakeOptions& pictures);

// makeExact for a FLC output; `delayMs` is the --delay-ms value.
int makeFlc(const std::string& outPath, const std::vector<std::string>& inputs,
            std::optional<long> delayMs, std::size_t maxBytes = kMaxFlcFileBytes,
            const PictureMakeOptions& pictures = flcPictureOptions());

// True when `path` ends in ".flc", in any case.
bool hasFlcExtension(const std::string& path);

}  // namespace flitool

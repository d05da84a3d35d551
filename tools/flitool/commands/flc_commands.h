// The FLC side of flitool's commands; the commands hand a FLC file here
// once its magic has told them what it is.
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
#include "tools/flitool/containers/gif/gif_timing.h"

namespace flitool {

int benchFlc(const std::string& path, long loops);

inline PictureMakeOptions flcPictureOptions() {
    PictureMakeOptions options;
    options.flc = true;
    return options;
}

// `flitool make` for a FLC output; `delayMs` is the --delay-ms value. A
// file of more than `maxBytes` (what flitool reads back) is refused before
// anything is written. A picture of more than 256 colours hands the whole
// file to the quantizing path with `pictures`.
int makeFlc(const std::string& outPath, const std::vector<std::string>& inputs,
            std::optional<long> delayMs, std::size_t maxBytes = kMaxFlcFileBytes,
            const PictureMakeOptions& pictures = flcPictureOptions());

// True when `path` ends in ".flc", in any case.
bool hasFlcExtension(const std::string& path);

}  // namespace flitool

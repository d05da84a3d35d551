// The FLC side of flitool's commands; the commands hand a FLC file here
// once its magic has told them what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/flitool/commands.h"

namespace flitool {

int exportFlcPngs(const std::string& path, const std::string& dir, int scale);
int exportFlcGif(const std::string& path, const std::string& gifPath, int scale);
int benchFlc(const std::string& path, long loops);
int runConvert(const Args& args);

// The GIF delays of `frames` frames of `ms` milliseconds each: the rounded
// differences of the ideal end times, so that they add up to the true length.
std::vector<std::uint16_t> gifDelaysForMs(std::size_t frames, std::uint32_t ms);

}  // namespace flitool

// The FLC side of flitool's commands; the commands hand a FLC file here
// once its magic has told them what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/flitool/commands.h"

namespace flitool {

int exportFlcPngs(const std::string& path, const std::string& dir, int scale);
int exportFlcGif(const std::string& path, const std::string& gifPath, int scale);
int benchFlc(const std::string& path, long loops);
int runConvert(const Args& args);

// `flitool make` for a FLC output; `delayMs` is the --delay-ms value.
int makeFlc(const std::string& outPath, const std::vector<std::string>& inputs,
            std::optional<long> delayMs);

// True when `path` ends in ".flc", in any case.
bool hasFlcExtension(const std::string& path);

// Milliseconds to the nearest whole number of the player's ticks, at least 1
// and at most 32767; ticks to the nearest whole number of milliseconds.
long msToTicks(long ms);
long ticksToMs(long ticks);

// The GIF delays of `frames` frames of `ms` milliseconds each: the rounded
// differences of the ideal end times, so that they add up to the true length.
std::vector<std::uint16_t> gifDelaysForMs(std::size_t frames, std::uint32_t ms);

}  // namespace flitool

// The player's walk over a FLI file held in memory: the header, then each
// frame's header, magic, size limit and bytes, in the reader's order. The
// page plays the frames found and, where the walk stopped, says what the
// player would.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/fli.h"

namespace web {

struct FliWalk {
    std::optional<cinaro::FliHeader> header;  // set once read, whatever its magic
    // Frame 1 on, each as the reader takes it, header first; at most
    // frameCount + 1 (or 1) of them.
    std::vector<std::span<const std::uint8_t>> frames;
    std::optional<cinaro::ReaderCheck> failed;  // the check that stopped the walk
    std::string stop;                           // and where: one sentence
};

FliWalk walkFli(std::span<const std::uint8_t> file);

// The most of a FLI file that the walk can reach: the header and
// frameCount + 1 frames of the largest size; the page reads no more.
std::uint64_t fliReach(std::int16_t frameCount);

}  // namespace web

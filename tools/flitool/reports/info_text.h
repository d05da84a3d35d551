// What the FLI and the FLC report of `flitool info` write alike: the chunk
// list of a frame line, the check marks, the notes and problems, and the
// count of problems in the last line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/fli.h"

namespace flitool::info {

struct Findings {
    std::vector<std::string> notes;
    // Harmless damage the reading went past; counted apart from problems.
    std::vector<std::string> warnings;
    std::vector<std::string> problems;
};

// "ok  " or "FAIL"; "--  " for a check that the reading did not reach.
const char* checkMark(bool reached, bool ok);

// Appends ": NAME size, NAME size" to a frame's line.
void appendChunkList(std::span<const cinaro::ChunkInfo> chunks,
                     std::string (*typeName)(std::uint16_t), std::string& out);

// The "note:" lines, the "warning:" lines, then the "problem:" lines.
void appendFindings(const Findings& findings, std::string& out);

// "1 problem", "2 problems".
std::string problemCount(std::size_t problems);

// The last line's verdict: "well formed" or the count of problems, then
// the count of warnings where there are any ("well formed, 1 warning").
std::string verdict(const Findings& findings);

// The notes both reports give in the same words.
std::string unreadTailNote(std::size_t bytes);
inline constexpr const char* kRingDiffersNote =
    "the ring frame does not bring back the picture and palette of frame 1";

}  // namespace flitool::info

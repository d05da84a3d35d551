// Structural inspection of FLI frames and files, for tools: where each chunk
// lies and every way in which a frame departs from a well-formed one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/fli.h"

namespace cinaro {

struct FrameInfo {
    FrameHeader header;
    std::vector<ChunkInfo> chunks;
    // One plain sentence per problem, without the frame's number or offset:
    // "chunk 2 (FLI_LC) at offset 310: line 200 is below the picture".
    std::vector<std::string> problems;
};

// `frame` is the whole frame as read, header first.
FrameInfo inspectFrame(std::span<const std::uint8_t> frame);

// The same, decoding the frame onto `screen` as the player would (without
// a palette sink), so that a caller can follow the picture from frame to frame.
struct Screen;
FrameInfo inspectFrame(std::span<const std::uint8_t> frame, Screen& screen);

// "FLI_COLOR", ..., or "type 14" for a type outside the table.
std::string chunkTypeName(std::uint16_t type);

}  // namespace cinaro

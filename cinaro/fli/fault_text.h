// The words of the inspectors' reports for a frame's faults, said alike for
// FLI and FLC where the two walks meet the same fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cinaro/fli/frame_walk.h"

namespace cinaro {

// What one format says its own way about a fault of a chunk, after the
// "chunk N (NAME) at offset O: " that starts every chunk's fault; nothing
// where the shared words serve.
using OwnChunkWords = std::optional<std::string> (*)(const Fault& fault);

// The fault as the report prints it. `typeName` names a chunk type in the
// format's terms; `own` gives the format's own words first.
std::string describeFault(const Fault& fault, std::string (*typeName)(std::uint16_t type),
                          OwnChunkWords own);

}  // namespace cinaro

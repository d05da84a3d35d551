// Output files that appear whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace flitool {

// Writes `bytes` to a temporary file in the folder of `path` and renames it
// onto `path`. On failure nothing is left behind and `error` says why.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& error);

}  // namespace flitool

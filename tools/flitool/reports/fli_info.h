// The report of `flitool info`, made from the file's bytes alone so that it
// can run on any buffer (the fuzzer does).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace flitool {

// Appends the report to `out` and returns the exit status: 0 when the player
// plays the file cleanly, 1 when it does not.
int writeInfoReport(std::span<const std::uint8_t> file, const std::string& name, std::string& out);
// The same for a file of `fileSize` bytes of which `file` is the start.
int writeInfoReport(std::span<const std::uint8_t> file, std::uint64_t fileSize,
                    const std::string& name, std::string& out);

}  // namespace flitool

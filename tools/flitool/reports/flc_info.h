// The report of `flitool info` for FLC files, made from the file's bytes
// alone so that it can run on any buffer (the fuzzer does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cinaro/fli/flc.h"

namespace flitool {

// Appends the report to `out` and returns the exit status: 0 when the file
// is well formed, 1 when it is not or cannot be read as FLC.
int writeFlcInfoReport(std::span<const std::uint8_t> file, const std::string& name,
                       std::string& out);

// An MS-DOS date and time (date in the high word), "2002-03-14 10:20:30";
// empty when a field is out of range.
std::string dosDateTime(std::uint32_t stamp);

// Why convert cannot make a FLI of the walked FLC `scan` (one sentence, as
// "flitool convert: IN: " goes on), or nothing when it can.
std::optional<std::string> fliConversionRefusal(const cinaro::FlcScan& scan);
// The same for a FLC of that size, stop and frames shown.
std::optional<std::string> fliConversionRefusal(int width, int height,
                                                const std::optional<std::string>& stop,
                                                std::size_t shown);

}  // namespace flitool

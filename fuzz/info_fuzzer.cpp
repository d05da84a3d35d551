// Feeds any bytes to flitool info's whole-file path.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tools/flitool/reports/fli_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string report;
    const int status =
        flitool::writeInfoReport(std::span<const std::uint8_t>(data, size), "fuzz.fli", report);
    if (status != 0 && status != 1)
        std::abort();
    // A verdict is always the last line.
    if (report.empty() || report.back() != '\n')
        std::abort();
    return 0;
}

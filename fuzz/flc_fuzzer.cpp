// Feeds any bytes to flitool info's FLC path: the walk over the file and the
// decoding of every frame it finds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "cinaro/fli/flc.h"
#include "tools/flitool/reports/flc_info.h"

namespace {

// Pictures up to the 8192x8192 cap take 64 MiB each; larger runs would slow
// the fuzzer down without reaching other code. The cap itself is a test case.
constexpr std::size_t kMaxFuzzPixels = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    if (size >= cinaro::kFlcHeaderSize) {
        const cinaro::FlcHeader h = cinaro::parseFlcHeader(file.first<cinaro::kFlcHeaderSize>());
        if (std::size_t{h.width} * h.height > kMaxFuzzPixels && h.width <= cinaro::kFlcMaxSide &&
            h.height <= cinaro::kFlcMaxSide)
            return -1;
    }
    std::string report;
    const int status = flitool::writeFlcInfoReport(file, "fuzz.flc", report);
    if (status != 0 && status != 1)
        std::abort();
    // A verdict is always the last line.
    if (report.empty() || report.back() != '\n')
        std::abort();
    return 0;
}

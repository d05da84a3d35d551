#include "tools/flitool/containers/gif/gif_timing.h"

#include <algorithm>

#include "cinaro/fli/timing.h"

namespace flitool {

namespace {

using cinaro::kTickDivisor;
using cinaro::kTimerInputHz;

// Browsers show a frame with a delay of 0 or 1 for a tenth of a second.
constexpr std::int64_t kShortestDelayCs = 2;
constexpr std::int64_t kBrowserDelayCs = 10;
constexpr long kDefaultDelayMs = 70;

// The hundredths of a second for which the frames are shown.
std::int64_t shownCs(std::span<const std::uint16_t> delaysCs) {
    std::int64_t total = 0;
    for (std::uint16_t d : delaysCs)
        total += d < kShortestDelayCs ? kBrowserDelayCs : d;
    return total;
}

}  // namespace

long gifDelayTicks(std::span<const std::uint16_t> delaysCs) {
    if (delaysCs.empty())
        return 1;
    const std::int64_t total = shownCs(delaysCs);
    // ticks = (total / count) cs * (clock / divisor) ticks/s / 100, rounded.
    const std::int64_t numerator = total * kTimerInputHz;
    const std::int64_t denominator =
        static_cast<std::int64_t>(delaysCs.size()) * kTickDivisor * 100;
    const std::int64_t ticks = (2 * numerator + denominator) / (2 * denominator);
    return static_cast<long>(std::clamp<std::int64_t>(ticks, 1, 32767));
}

std::vector<std::uint16_t> gifDelaysFor(std::size_t frames, long ticks) {
    std::vector<std::uint16_t> delays;
    delays.reserve(frames);
    std::int64_t shown = 0;
    for (std::size_t k = 1; k <= frames; ++k) {
        // End of frame k in hundredths of a second, rounded to nearest.
        const std::int64_t numerator = static_cast<std::int64_t>(k) * ticks * 100 * kTickDivisor;
        const std::int64_t end = (2 * numerator + kTimerInputHz) / (2 * kTimerInputHz);
        delays.push_back(static_cast<std::uint16_t>(end - shown));
        shown = end;
    }
    return delays;
}

long gifDelayMs(std::span<const std::uint16_t> delaysCs) {
    if (delaysCs.empty())
        return kDefaultDelayMs;
    const auto count = static_cast<std::int64_t>(delaysCs.size());
    return static_cast<long>(
        std::max<std::int64_t>(1, (20 * shownCs(delaysCs) + count) / (2 * count)));
}

std::vector<std::uint16_t> gifDelaysForMs(std::size_t frames, std::uint32_t ms) {
    std::vector<std::uint16_t> delays;
    delays.reserve(frames);
    std::uint64_t shown = 0;
    for (std::size_t k = 1; k <= frames; ++k) {
        const std::uint64_t end = (std::uint64_t{k} * ms + 5) / 10;
        delays.push_back(static_cast<std::uint16_t>(std::min<std::uint64_t>(end - shown, 65535)));
        shown = end;
    }
    return delays;
}

long msToTicks(long ms) {
    // The player counts kTimerInputHz / kTickDivisor ticks a second.
    const long long numerator = static_cast<long long>(ms) * kTimerInputHz;
    const long long denominator = 1000LL * kTickDivisor;
    const long long ticks = (2 * numerator + denominator) / (2 * denominator);
    return static_cast<long>(std::clamp<long long>(ticks, 1, 32767));
}

long ticksToMs(long ticks) {
    const long long numerator = static_cast<long long>(ticks) * 1000 * kTickDivisor;
    return static_cast<long>((2 * numerator + kTimerInputHz) / (2 * kTimerInputHz));
}

}  // namespace flitool

// The time of day and the random-number generator.
#include <bit>
#include <cstring>
#include <utility>

#include "tavrin/services/state.h"

namespace tavrin {

float time_of_day() {
    const detail::LocalTime t = detail::machine().local_time();
    const long hundredths = ((60L * t.hours + t.minutes) * 60L + t.seconds) * 100L + t.hundredths;
    return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

void seed_random(double value) {
    unsigned char bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    // The bytes as they lie in memory on a little-endian machine.
    if constexpr (std::endian::native == std::endian::big) {
        for (int i = 0; i < 4; ++i)
            std::swap(bytes[i], bytes[7 - i]);
    }
    const std::uint32_t w1 = bytes[4] | (static_cast<std::uint32_t>(bytes[5]) << 8);
    const std::uint32_t w2 = bytes[6] | (static_cast<std::uint32_t>(bytes[7]) << 8);
    std::uint32_t& seed = detail::services().random.seed;
    seed = (seed & 0xFFu) | ((w1 ^ w2) << 8);
}

float random_unit() {
    std::uint32_t& seed = detail::services().random.seed;
    // A linear congruential generator modulo 2^24.
    seed = (seed * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(seed) / 16777216.0f;
}

}  // namespace tavrin

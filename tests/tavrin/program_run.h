// Runs tavrin's start-up and main loop on the scripted machine until the
// program ends or the script stops it, and small tools to look at the result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "tavrin/box_pattern.h"
#include "tavrin/main_loop.h"
#include "tavrin/run_counters.h"
#include "tavrin/services/scripted/scripted.h"
#include "tavrin/start_up.h"

namespace tavrin::testing {

struct Outcome {
    bool ended = false;  // through end_program
    int status = -1;
};

inline Outcome run_program() {
    reset_program_state();
    try {
        start_up();
    } catch (const scripted::ProgramEnded& e) {
        return {true, e.status};
    } catch (const scripted::RunStopped&) {
    }
    return {};
}

// A machine as every run here starts it: a display, a fixed local time
// (so a fixed seed), and 1 ms per poll.
struct Machine : scripted::ScriptedMachine {
    explicit Machine(int hour = 12, int minute = 0, int second = 0, int hundredths = 0) {
        set_local_time(hour, minute, second, hundredths);
        set_poll_cost_ns(kPollNs);
    }
    static constexpr std::int64_t kPollNs = 1'000'000;
};

inline KeyText ch(char c) {
    return KeyText::character(c);
}

inline std::vector<int> tone_frequencies(const scripted::ScriptedMachine& m) {
    std::vector<int> out;
    for (const auto& t : m.tones())
        out.push_back(t.frequency_hz);
    return out;
}

inline std::uint8_t pixel(int x, int y) {
    return frame_pixels()[static_cast<std::size_t>(y * kScreenWidth + x)];
}

// The pixels that one group of the pattern covers, drawn here independently
// of the drawing services: four clipped rectangle outlines.
inline std::set<std::pair<int, int>> group_pixels(const BoxPattern& b) {
    std::set<std::pair<int, int>> out;
    auto put = [&](int x, int y) {
        if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight)
            out.insert({x, y});
    };
    for (int sx : {1, -1}) {
        for (int sy : {1, -1}) {
            const int xa = kCentreX + sx * b.x1, xb = kCentreX + sx * b.x2;
            const int ya = kCentreY + sy * b.y1, yb = kCentreY + sy * b.y2;
            for (int x = std::min(xa, xb); x <= std::max(xa, xb); ++x)
                put(x, ya), put(x, yb);
            for (int y = std::min(ya, yb); y <= std::max(ya, yb); ++y)
                put(xa, y), put(xb, y);
        }
    }
    return out;
}

// The generator of the random service, written out from its definition, to
// steer the service to a chosen next value.
struct ReferenceRandom {
    static constexpr std::uint32_t kMul = 16598013, kAdd = 12820163, kMask = 0xFFFFFF;
    // The state of a fresh machine, before its first value.
    static constexpr std::uint32_t kStartSeed = 327680;
    static std::uint32_t next(std::uint32_t s) { return (s * kMul + kAdd) & kMask; }
    static std::uint32_t previous(std::uint32_t s) {
        // The multiplier is odd, so it has an inverse modulo 2^24 (Newton's iteration).
        std::uint32_t inv = kMul;
        for (int i = 0; i < 5; ++i)
            inv *= 2 - kMul * inv;
        return ((s - kAdd) * inv) & kMask;
    }
};

}  // namespace tavrin::testing

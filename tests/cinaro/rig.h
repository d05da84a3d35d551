// The tests' rig: the scripted machine with a player on it, and a writer of
// small FLI files whose frames carry their number in pixel 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/scripted/scripted_machine.h"
#include "cinaro/player.h"

namespace cinaro::testing {

using cinaro::FileHandle;
using cinaro::scripted::Bytes;
using cinaro::scripted::EventLog;
using cinaro::scripted::kMs;
using cinaro::scripted::kSecond;
using cinaro::scripted::MemoryFiles;
using cinaro::scripted::ProgramExit;
using cinaro::scripted::ScriptedKeyboard;
using cinaro::scripted::ScriptedProcess;
using cinaro::scripted::ScriptedScreen;
using cinaro::scripted::Shown;
using FakeClock = cinaro::scripted::ScriptedClock;

// The whole scripted machine and a player on it.
struct Rig {
    cinaro::scripted::ScriptedMachine scripted;
    EventLog& log = scripted.log;
    FakeClock& clock = scripted.clock;
    ScriptedScreen& screen = scripted.screen;
    ScriptedKeyboard& keyboard = scripted.keyboard;
    MemoryFiles& files = scripted.files;
    ScriptedProcess& process = scripted.process;
    cinaro::Player player{scripted.machine};

    // Runs the program over `names`; the status of an ordinary end or of
    // the fatal exit.
    int run(std::vector<std::string> names) {
        names_ = std::move(names);
        std::vector<const char*> argv;
        for (const std::string& n : names_) {
            argv.push_back(n.c_str());
        }
        try {
            return player.run(argv);
        } catch (const ProgramExit& e) {
            return e.status;
        }
    }
    std::int64_t secondsFromStart(double s) const {
        return start_ + static_cast<std::int64_t>(s * kSecond);
    }

  private:
    std::vector<std::string> names_;
    std::int64_t start_ = FakeClock::kStartNs;
};

// Little-endian FLI files for the tests.
class FliWriter {
  public:
    static void put16(Bytes& b, std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    static void put32(Bytes& b, std::size_t at, std::uint32_t v) {
        put16(b, at, v & 0xFFFF);
        put16(b, at + 2, v >> 16);
    }

    // A frame whose one FLI_LC chunk sets pixel 0 to `mark`.
    static Bytes markFrame(std::uint8_t mark) {
        Bytes chunk(6);
        // lines skipped 0, one line, one packet: skip 0, two literal bytes
        // (an even chunk size).
        Bytes payload = {0, 0, 1, 0, 1, 0, 2, mark, mark};
        chunk.insert(chunk.end(), payload.begin(), payload.end());
        put32(chunk, 0, static_cast<std::uint32_t>(chunk.size()));
        put16(chunk, 4, cinaro::FLI_LC);
        return frame({chunk});
    }
    // A frame with the given chunks (each with its header).
    static Bytes frame(const std::vector<Bytes>& chunks) {
        Bytes f(16);
        for (const Bytes& c : chunks) {
            f.insert(f.end(), c.begin(), c.end());
        }
        put32(f, 0, static_cast<std::uint32_t>(f.size()));
        put16(f, 4, cinaro::kFrameMagic);
        put16(f, 6, static_cast<unsigned>(chunks.size()));
        return f;
    }
    // A header-only frame with a `size` field of its own choosing.
    static Bytes headerFrame(std::int32_t size, std::int16_t chunkCount = 0) {
        Bytes f(16);
        put32(f, 0, static_cast<std::uint32_t>(size));
        put16(f, 4, cinaro::kFrameMagic);
        put16(f, 6, static_cast<std::uint16_t>(chunkCount));
        return f;
    }
    static Bytes header(std::int16_t frameCount, std::int16_t speed) {
        Bytes h(128);
        put16(h, 4, cinaro::kFliMagic);
        put16(h, 6, static_cast<std::uint16_t>(frameCount));
        put16(h, 16, static_cast<std::uint16_t>(speed));
        // Bytes the player keeps to itself: a file's own values there are
        // never read.
        for (std::size_t i = 26; i < 32; ++i) {
            h[i] = 0xEE;
        }
        return h;
    }
    // A file whose frame k (from 1) sets pixel 0 to `base` + k; `frameCount`
    // frames and the ring frame, which brings back frame 1's mark.
    static Bytes file(int frameCount, std::int16_t speed, std::uint8_t base = 0, bool ring = true) {
        Bytes b = header(static_cast<std::int16_t>(frameCount), speed);
        for (int k = 1; k <= frameCount; ++k) {
            Bytes f = markFrame(static_cast<std::uint8_t>(base + k));
            b.insert(b.end(), f.begin(), f.end());
        }
        if (ring) {
            Bytes f = markFrame(static_cast<std::uint8_t>(base + 1));
            b.insert(b.end(), f.begin(), f.end());
        }
        return b;
    }
    static void append(Bytes& to, const Bytes& more) {
        to.insert(to.end(), more.begin(), more.end());
    }
};

}  // namespace cinaro::testing

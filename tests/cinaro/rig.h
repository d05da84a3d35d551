// The tests' rig: the scripted machine with a player on it, and a writer of
// small FLI files whose frames carry their number in pixel 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cinaro/fli/byte_writer.h"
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
    // Changes a field of bytes already written.
    static void put16(Bytes& b, std::size_t at, unsigned v) {
        cinaro::ByteWriter(b).patchU16(at, static_cast<std::uint16_t>(v));
    }
    static void put32(Bytes& b, std::size_t at, std::uint32_t v) {
        cinaro::ByteWriter(b).patchU32(at, v);
    }

    // A frame whose one FLI_LC chunk sets pixel 0 to `mark`.
    static Bytes markFrame(std::uint8_t mark) {
        // lines skipped 0, one line, one packet: skip 0, two literal bytes
        // (an even chunk size).
        const Bytes payload = {0, 0, 1, 0, 1, 0, 2, mark, mark};
        Bytes chunk;
        cinaro::ByteWriter(chunk)
            .u32(static_cast<std::uint32_t>(6 + payload.size()))
            .u16(cinaro::FLI_LC)
            .bytes(payload);
        return frame({chunk});
    }
    // A frame with the given chunks (each with its header).
    static Bytes frame(const std::vector<Bytes>& chunks) {
        Bytes f = headerFrame(0, static_cast<std::int16_t>(chunks.size()));
        cinaro::ByteWriter w(f);
        for (const Bytes& c : chunks)
            w.bytes(c);
        w.patchU32(0, static_cast<std::uint32_t>(w.size()));
        return f;
    }
    // A header-only frame with a `size` field of its own choosing.
    static Bytes headerFrame(std::int32_t size, std::int16_t chunkCount = 0) {
        Bytes f;
        cinaro::ByteWriter(f)
            .u32(static_cast<std::uint32_t>(size))
            .u16(cinaro::kFrameMagic)
            .u16(static_cast<std::uint16_t>(chunkCount))
            .zeros(8);
        return f;
    }
    static Bytes header(std::int16_t frameCount, std::int16_t speed) {
        Bytes h;
        cinaro::ByteWriter(h)
            .zeros(4)  // file size
            .u16(cinaro::kFliMagic)
            .u16(static_cast<std::uint16_t>(frameCount))
            .zeros(8)  // width, height, depth, flags
            .u16(static_cast<std::uint16_t>(speed))
            .zeros(8)
            // Bytes the player keeps to itself: a file's own values there
            // are never read.
            .bytes(Bytes(6, 0xEE))
            .zeros(96);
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

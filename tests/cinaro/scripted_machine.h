// A scripted machine for the player's tests: an injected clock that moves
// only when something sleeps, a keyboard fed from a timed script, files in
// memory, a window that records what it shows at each retrace, and a
// process whose exit unwinds to the test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/dac.h"
#include "cinaro/pc/machine.h"
#include "cinaro/pc/retrace.h"
#include "cinaro/player.h"

namespace cinaro_test {

using Bytes = std::vector<std::uint8_t>;
using cinaro::FileHandle;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

class FakeClock final : public cinaro::MonotonicClock {
  public:
    std::int64_t nowNs() override { return now; }
    void sleepUntilNs(std::int64_t t) override { now = std::max(now, t); }
    // Starts well away from 0, as a real monotonic clock does.
    std::int64_t now = 1000 * kSecond;
};

// Everything the player does that a test may want to see in order.
struct EventLog {
    std::vector<std::string> events;
    void add(std::string e) { events.push_back(std::move(e)); }
    bool contains(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // Position of the first event equal to `e`, or -1.
    long indexOf(const std::string& e) const {
        auto it = std::find(events.begin(), events.end(), e);
        return it == events.end() ? -1 : static_cast<long>(it - events.begin());
    }
};

struct Shown {
    std::int64_t retrace = 0;
    std::int64_t timeNs = 0;
    std::uint8_t firstPixel = 0;  // the fixtures put the frame number here
};

class ScriptedScreen final : public cinaro::VideoBios, public cinaro::VgaPorts {
  public:
    ScriptedScreen(FakeClock& clock, EventLog& log) : retrace(clock), clock_(clock), log_(log) {
        dac.changed = false;
    }

    std::uint8_t getVideoMode() override { return mode; }
    void setVideoMode(std::uint8_t m) override {
        log_.add("mode " + std::to_string(m));
        if (m == cinaro::kGraphicsMode && !canOpen) {
            return;
        }
        if (m == cinaro::kGraphicsMode && mode != m) {
            pixels.fill(0);
        }
        mode = m;
    }
    std::span<std::uint8_t> videoMemory() override { return pixels; }
    void showName(std::string_view name) override { names.emplace_back(name); }

    void writeDacIndex(std::uint8_t index) override {
        ++dacWrites;
        dac.writeIndex(index);
    }
    void writeDacData(std::uint8_t level) override {
        ++dacWrites;
        dac.writeData(level);
    }
    std::uint8_t readInputStatus() override {
        std::int64_t n = retrace.sleepUntilNext();
        ++retraces;
        if (mode == cinaro::kGraphicsMode && (pixels != shownPixels || dac.changed)) {
            shown.push_back(Shown{n, clock_.nowNs(), pixels[0]});
            shownPixels = pixels;
            dac.changed = false;
        }
        return cinaro::kRetraceBit;
    }

    // The frame numbers shown, in order.
    std::vector<int> shownFrames() const {
        std::vector<int> v;
        for (const Shown& s : shown) {
            v.push_back(s.firstPixel);
        }
        return v;
    }

    cinaro::VirtualRetrace retrace;
    bool canOpen = true;
    std::uint8_t mode = cinaro::kTextMode;
    std::array<std::uint8_t, cinaro::kPixelCount> pixels{};
    std::array<std::uint8_t, cinaro::kPixelCount> shownPixels{};
    cinaro::Dac dac;
    long dacWrites = 0;
    long retraces = 0;
    std::vector<Shown> shown;
    std::vector<std::string> names;

  private:
    FakeClock& clock_;
    EventLog& log_;
};

// Keys arrive at given times; a close request can arrive too.
class ScriptedKeyboard final : public cinaro::KeyboardBios {
  public:
    explicit ScriptedKeyboard(FakeClock& clock) : clock_(clock) {}

    void pressAt(std::int64_t timeNs, std::uint16_t word) { script_.push_back({timeNs, word}); }
    void closeAt(std::int64_t timeNs) { closeAtNs_ = timeNs; }

    std::uint16_t readKeystroke() override {
        // A player that polls this often without time passing is spinning.
        if (++polls > 2'000'000) {
            throw std::runtime_error("the player polls the keyboard without end");
        }
        arrive();
        if (closed()) {
            return cinaro::kKeyEsc;
        }
        if (queue_.empty()) {
            return 0;
        }
        std::uint16_t w = queue_.front();
        queue_.pop_front();
        return w;
    }
    bool escapePending() override {
        arrive();
        return closed() || std::find(queue_.begin(), queue_.end(), cinaro::kKeyEsc) != queue_.end();
    }
    std::size_t waiting() {
        arrive();
        return queue_.size();
    }

    long polls = 0;

  private:
    bool closed() const { return closeAtNs_ && clock_.nowNs() >= *closeAtNs_; }
    void arrive() {
        std::stable_sort(script_.begin(), script_.end());
        while (!script_.empty() && script_.front().first <= clock_.nowNs()) {
            queue_.push_back(script_.front().second);
            script_.erase(script_.begin());
        }
    }

    FakeClock& clock_;
    std::vector<std::pair<std::int64_t, std::uint16_t>> script_;
    std::deque<std::uint16_t> queue_;
    std::optional<std::int64_t> closeAtNs_;
};

// Files in memory. Records every transfer; can fail seeks and stall reads.
class MemoryFiles final : public cinaro::FileSystem {
  public:
    explicit MemoryFiles(FakeClock& clock, EventLog& log) : clock_(clock), log_(log) {}

    std::map<std::string, Bytes> files;

    struct Transfer {
        FileHandle handle;
        std::uint16_t count;
        std::int64_t position;
    };
    std::vector<Transfer> transfers;
    int openCount = 0;
    int closeCount = 0;
    bool failSeeks = false;
    // A read that starts at this position of any file takes this long.
    std::optional<std::pair<std::int64_t, std::int64_t>> stall;

    FileHandle open(const char* name, std::uint8_t) override {
        auto it = files.find(name);
        if (it == files.end()) {
            return cinaro::kNoFile;
        }
        ++openCount;
        FileHandle h = next_++;
        open_[h] = {it->first, 0};
        return h;
    }
    FileHandle create(const char* name) override {
        files[name] = {};
        FileHandle h = next_++;
        open_[h] = {name, 0};
        return h;
    }
    bool close(FileHandle h) override {
        ++closeCount;
        log_.add("close " + std::to_string(h));
        return open_.erase(h) == 1;
    }
    std::int32_t transfer(FileHandle h, cinaro::BlockFunction function, std::uint8_t* buffer,
                          std::uint16_t count) override {
        auto it = open_.find(h);
        if (it == open_.end()) {
            return -1;
        }
        auto& [name, pos] = it->second;
        transfers.push_back({h, count, pos});
        if (stall && stall->first == pos) {
            clock_.now += stall->second;
        }
        Bytes& data = files[name];
        if (function == cinaro::BlockFunction::write) {
            if (data.size() < static_cast<std::size_t>(pos) + count) {
                data.resize(static_cast<std::size_t>(pos) + count);
            }
            std::memcpy(data.data() + pos, buffer, count);
            pos += count;
            return count;
        }
        std::int64_t left = std::max<std::int64_t>(0, static_cast<std::int64_t>(data.size()) - pos);
        auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, count));
        if (n > 0) {
            std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
        }
        pos += n;
        return n;
    }
    std::int64_t seek(FileHandle h, std::int32_t offset, std::uint8_t origin) override {
        auto it = open_.find(h);
        if (it == open_.end() || failSeeks) {
            return -1;
        }
        auto& pos = it->second.second;
        std::int64_t base = origin == cinaro::kSeekStart ? 0
                            : origin == cinaro::kSeekCurrent
                                ? pos
                                : static_cast<std::int64_t>(files[it->second.first].size());
        if (base + offset < 0) {
            return -1;
        }
        pos = base + offset;
        return pos;
    }
    bool remove(const char* name) override { return files.erase(name) == 1; }
    bool rename(const char* from, const char* to) override {
        if (!files.count(from) || files.count(to)) {
            return false;
        }
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    std::size_t openFiles() const { return open_.size(); }

  private:
    FakeClock& clock_;
    EventLog& log_;
    FileHandle next_ = 5;
    std::map<FileHandle, std::pair<std::string, std::int64_t>> open_;
};

struct ProgramExit {
    int status;
};

class ScriptedProcess final : public cinaro::Process {
  public:
    explicit ScriptedProcess(EventLog& log) : log_(log) {}
    void write(std::string_view text) override {
        output.append(text);
        log_.add("print " + std::string(text));
    }
    void* allocate(std::size_t bytes) override {
        if (failAllocationsFrom && allocations >= *failAllocationsFrom) {
            return nullptr;
        }
        ++allocations;
        allocatedBytes.push_back(bytes);
        blocks_.emplace_back(bytes == 0 ? 1 : bytes);
        return blocks_.back().data();
    }
    [[noreturn]] void exit(int status) override { throw ProgramExit{status}; }

    std::string output;
    int allocations = 0;
    std::vector<std::size_t> allocatedBytes;
    std::optional<int> failAllocationsFrom;

  private:
    EventLog& log_;
    std::deque<Bytes> blocks_;
};

// The whole scripted machine and a player on it.
struct Rig {
    EventLog log;
    FakeClock clock;
    ScriptedScreen screen{clock, log};
    ScriptedKeyboard keyboard{clock};
    MemoryFiles files{clock, log};
    ScriptedProcess process{log};
    cinaro::Machine machine{screen, screen, keyboard, clock, files, process};
    cinaro::Player player{machine};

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
    std::int64_t start_ = FakeClock{}.now;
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

}  // namespace cinaro_test

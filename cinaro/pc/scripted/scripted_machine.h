// The scripted back end of the machine layer, on which the tests run the
// player: a clock that moves only when something sleeps, a keyboard fed
// from a timed script, files in memory, a window that records what it shows
// and at which retrace, and a process whose exit unwinds to the caller.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/dac.h"
#include "cinaro/pc/machine.h"
#include "cinaro/pc/retrace.h"

namespace cinaro::scripted {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t kMs = 1'000'000;
inline constexpr std::int64_t kSecond = 1'000'000'000;

class ScriptedClock final : public MonotonicClock {
  public:
    std::int64_t nowNs() override { return now; }
    void sleepUntilNs(std::int64_t t) override { now = std::max(now, t); }
    // Starts well away from 0, as a real monotonic clock does.
    static constexpr std::int64_t kStartNs = 1000 * kSecond;
    std::int64_t now = kStartNs;
};

// Everything the player does that a test may want to see in order.
struct EventLog {
    std::vector<std::string> events;
    void add(std::string e) { events.push_back(std::move(e)); }
    bool contains(const std::string& e) const;
    // Position of the first event equal to `e`, or -1.
    long indexOf(const std::string& e) const;
};

// Keys arrive at given times; a stop request (the close button, a stop
// signal) can arrive too.
class ScriptedKeyboard final : public KeyboardBios {
  public:
    explicit ScriptedKeyboard(ScriptedClock& clock) : clock_(clock) {}

    void pressAt(std::int64_t timeNs, std::uint16_t word);
    void stopAt(std::int64_t timeNs) { stopAtNs_ = timeNs; }

    std::uint16_t readKeystroke() override;
    bool escapePending() override;
    std::size_t waiting();
    // The first moment after now at which escapePending() becomes true by
    // the script, if any.
    std::optional<std::int64_t> nextEscapeAt() const;

    long polls = 0;

  private:
    bool stopped() const { return stopAtNs_ && clock_.nowNs() >= *stopAtNs_; }
    void arrive();

    ScriptedClock& clock_;
    std::vector<std::pair<std::int64_t, std::uint16_t>> script_;
    KeyQueue queue_;
    std::optional<std::int64_t> stopAtNs_;
};

struct Shown {
    std::int64_t retrace = 0;
    std::int64_t timeNs = 0;
    std::uint8_t firstPixel = 0;  // the test fixtures put the frame number here
};

// The window: mode 0x13, video memory, the DAC and the refresh. A picture
// presented shows at the next retrace, as on the VGA's screen; a wait
// sleeps the clock to its retrace, or to the scripted Esc or stop that cuts
// it short.
class ScriptedScreen final : public VideoBios, public VgaPorts, public Refresh {
  public:
    ScriptedScreen(ScriptedClock& clock, ScriptedKeyboard& keyboard, EventLog& log);

    std::uint8_t getVideoMode() override { return mode; }
    void setVideoMode(std::uint8_t m) override;
    std::span<std::uint8_t> videoMemory() override { return pixels; }
    void showName(std::string_view name) override { names.emplace_back(name); }

    void writeDacIndex(std::uint8_t index) override;
    void writeDacData(std::uint8_t level) override;
    std::uint8_t readInputStatus() override;

    bool present() override;
    RetraceWait waitForRetrace(std::int64_t notBeforeNs) override;

    // The frame numbers shown, in order.
    std::vector<int> shownFrames() const;

    VirtualRetrace retrace;
    bool canOpen = true;
    // Whether presents can draw the window.
    bool canDraw = true;
    // The next wait ends with RedrawDue (once).
    bool exposed = false;
    std::uint8_t mode = kTextMode;
    std::array<std::uint8_t, kPixelCount> pixels{};
    std::array<std::uint8_t, kPixelCount> shownPixels{};
    Dac dac;
    long dacWrites = 0;
    long waits = 0;
    long presents = 0;
    std::vector<Shown> shown;
    std::vector<std::string> names;

  private:
    ScriptedClock& clock_;
    ScriptedKeyboard& keyboard_;
    EventLog& log_;
};

// Files in memory. Records every transfer; can fail seeks and stall reads.
class MemoryFiles final : public FileSystem {
  public:
    MemoryFiles(ScriptedClock& clock, EventLog& log) : clock_(clock), log_(log) {}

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

    FileHandle open(const char* name, std::uint8_t accessMode) override;
    FileHandle create(const char* name) override;
    bool close(FileHandle h) override;
    std::int32_t transfer(FileHandle h, BlockFunction function, std::uint8_t* buffer,
                          std::uint16_t count) override;
    std::int64_t seek(FileHandle h, std::int32_t offset, std::uint8_t origin) override;
    bool remove(const char* name) override;
    bool rename(const char* from, const char* to) override;
    std::size_t openFiles() const { return open_.size(); }

  private:
    ScriptedClock& clock_;
    EventLog& log_;
    FileHandle next_ = 5;
    std::map<FileHandle, std::pair<std::string, std::int64_t>> open_;
};

// Thrown by ScriptedProcess::exit only; the caller's run harness catches it.
struct ProgramExit {
    int status;
};

class ScriptedProcess final : public Process {
  public:
    explicit ScriptedProcess(EventLog& log) : log_(log) {}
    void write(std::string_view text) override;
    void* allocate(std::size_t bytes) override;
    [[noreturn]] void exit(int status) override { throw ProgramExit{status}; }

    std::string output;
    int allocations = 0;
    std::vector<std::size_t> allocatedBytes;
    std::optional<int> failAllocationsFrom;

  private:
    EventLog& log_;
    std::deque<Bytes> blocks_;
};

// The whole scripted machine.
struct ScriptedMachine {
    EventLog log;
    ScriptedClock clock;
    ScriptedKeyboard keyboard{clock};
    ScriptedScreen screen{clock, keyboard, log};
    MemoryFiles files{clock, log};
    ScriptedProcess process{log};
    Machine machine{screen, screen, screen, keyboard, clock, files, process};
};

}  // namespace cinaro::scripted

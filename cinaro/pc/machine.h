// The machine the player runs on, as a handful of small interfaces. The SDL
// back end (cinaro/pc/sdl) and the scripted one (cinaro/pc/scripted), on
// which the tests run the player, implement them. Calls go one way: the
// player calls the machine, and the machine tells what happened (a key, a
// stop request, a window that cannot be drawn) only through what it
// returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cinaro/pc/clock.h"
#include "cinaro/pc/dos_files.h"
#include "cinaro/pc/vga.h"

namespace cinaro {

// BIOS video modes.
inline constexpr std::uint8_t kTextMode = 0x03;
inline constexpr std::uint8_t kGraphicsMode = 0x13;

// Keystroke words as the keyboard BIOS gives them (scan code, character).
inline constexpr std::uint16_t kKeyEsc = 0x011B;
inline constexpr std::uint16_t kKeySpace = 0x3920;

// Stands for the video BIOS and video memory: mode 0x13 is the window.
class VideoBios {
  public:
    virtual ~VideoBios() = default;
    virtual std::uint8_t getVideoMode() = 0;
    virtual void setVideoMode(std::uint8_t mode) = 0;
    // The 64000 pixels of mode 0x13, 200 lines of 320; fixed for the run.
    virtual std::span<std::uint8_t> videoMemory() = 0;
    // The name of the file now playing, for the window's title.
    virtual void showName(std::string_view name) = 0;
};

// How a wait for the retrace ended.
enum class WaitEnd {
    Retrace,
    EscapePending,
    // The window was exposed or resized: present, then wait on.
    RedrawDue,
};

struct RetraceWait {
    WaitEnd end = WaitEnd::Retrace;
    // The time of the retrace reached, on the machine's clock (Retrace).
    std::int64_t retraceNs = 0;
};

// Stands for the monitor's refresh. On the VGA what the player writes into
// video memory is on the screen at once, and the player spins on bit 3 of
// the input status register; on a host the picture reaches the window when
// it is presented, and a wait for the retrace sleeps.
class Refresh {
  public:
    virtual ~Refresh() = default;
    // Sends what changed in video memory and the DAC since the last present
    // to the window. False when the window cannot be drawn: the back end has
    // said why on standard error.
    virtual bool present() = 0;
    // Sleeps until the first virtual retrace that is later than now and not
    // before `notBeforeNs`, taking the window's events meanwhile. Ends early
    // with EscapePending once KeyboardBios::escapePending() holds, and with
    // RedrawDue when the window needs its picture again.
    virtual RetraceWait waitForRetrace(std::int64_t notBeforeNs) = 0;
};

// Stands for the keyboard BIOS. Stop requests (the window's close button,
// SIGINT, SIGTERM, SIGHUP) come through here as Esc.
class KeyboardBios {
  public:
    virtual ~KeyboardBios() = default;
    // Takes one keystroke out of the queue; 0 when none waits. Never waits.
    // Once a stop has been requested every read gives Esc.
    virtual std::uint16_t readKeystroke() = 0;
    // An Esc keystroke waits in the queue, or a stop has been requested.
    virtual bool escapePending() = 0;
};

// Standard output, the heap and the end of the process.
class Process {
  public:
    virtual ~Process() = default;
    virtual void write(std::string_view text) = 0;
    // Memory that lives until the process ends; null when there is none.
    virtual void* allocate(std::size_t bytes) = 0;
    [[noreturn]] virtual void exit(int status) = 0;
};

// The keystroke queue of a host back end: as many words as the BIOS buffer
// holds, later ones dropped, and Esc for every read once a stop has been
// requested.
class KeyQueue {
  public:
    // Keystrokes the BIOS buffer holds.
    static constexpr std::size_t kLength = 16;

    void push(std::uint16_t word);
    void requestStop() { stopRequested_ = true; }
    void clear();
    std::size_t size() const { return count_; }

    std::uint16_t take();
    bool escapePending() const;

  private:
    std::array<std::uint16_t, kLength> words_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool stopRequested_ = false;
};

struct Machine {
    VideoBios& video;
    VgaPorts& vga;
    Refresh& refresh;
    KeyboardBios& keyboard;
    MonotonicClock& clock;
    FileSystem& files;
    Process& process;
};

}  // namespace cinaro

// The machine the player runs on, as a handful of small interfaces. The SDL
// back end (cinaro/pc/sdl) and the tests' scripted back end implement them.
#pragma once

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

// Stands for the keyboard BIOS.
class KeyboardBios {
  public:
    virtual ~KeyboardBios() = default;
    // Takes one keystroke out of the queue; 0 when none waits. Never waits.
    virtual std::uint16_t readKeystroke() = 0;
    // An Esc keystroke waits in the queue, or the window was asked to close
    // (from then on every read gives Esc).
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

struct Machine {
    VideoBios& video;
    VgaPorts& vga;
    KeyboardBios& keyboard;
    MonotonicClock& clock;
    FileSystem& files;
    Process& process;
};

}  // namespace cinaro

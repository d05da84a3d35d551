// The SDL2 back end of the machine layer: the window that stands for mode
// 0x13, the DAC, the virtual retrace for which it waits, and the keyboard
// queue fed from the window's key events and the stop signals. Waits sleep
// on the display connection and the stop signals' pipe, so that a key, the
// close button or a signal wakes them at once.
#pragma once

#include <SDL_rect.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/dac.h"
#include "cinaro/pc/machine.h"
#include "cinaro/pc/posix/stop_signals.h"
#include "cinaro/pc/retrace.h"
#include "cinaro/pc/sdl/presenter.h"
#include "cinaro/pc/sdl/window_size.h"

struct SDL_Window;

namespace cinaro {

class SdlMachine final : public VideoBios, public VgaPorts, public Refresh, public KeyboardBios {
  public:
    SdlMachine(MonotonicClock& clock, StopSignals& stops);
    ~SdlMachine() override;
    SdlMachine(const SdlMachine&) = delete;
    SdlMachine& operator=(const SdlMachine&) = delete;

    std::uint8_t getVideoMode() override;
    // 0x13 opens the window (if a display can be reached); any other mode
    // closes it.
    void setVideoMode(std::uint8_t mode) override;
    std::span<std::uint8_t> videoMemory() override { return pixels_; }
    void showName(std::string_view name) override;

    void writeDacIndex(std::uint8_t index) override { dac_.writeIndex(index); }
    void writeDacData(std::uint8_t level) override { dac_.writeData(level); }
    // Bit 3 while the virtual retrace's pulse is under way; no side effect.
    std::uint8_t readInputStatus() override;

    // A window that cannot be drawn is reported on standard error, once.
    bool present() override;
    RetraceWait waitForRetrace(std::int64_t notBeforeNs) override;

    std::uint16_t readKeystroke() override;
    bool escapePending() override;

    // Called after each present of a changed picture or palette with the
    // time of the retrace after which it was drawn and the time the present
    // returned (benchmarks).
    std::function<void(std::int64_t retraceNs, std::int64_t shownNs)> presentObserver;

  private:
    bool initVideo();
    bool openWindow();
    void closeWindow();
    void pumpEvents();
    // Sleeps until `timeNs` or until the display or a stop signal has
    // something.
    void sleepUntil(std::int64_t timeNs);
    void takeStopSignals();
    void onKeyDown(int sym, int scancode, int mod, bool repeat);
    void toggleFullscreen();
    // After a change to the window: a window manager that ended by itself
    // (one of its own keys) the full screen it made leaves the window
    // windowed, and the record follows.
    void followWindowManager();
    std::string title() const;

    MonotonicClock& clock_;
    StopSignals& stops_;
    VirtualRetrace retrace_;
    std::int64_t lastRetraceNs_ = 0;
    std::array<std::uint8_t, kPixelCount> pixels_{};
    Dac dac_;

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    bool videoInitialised_ = false;
    // `windowed_` is where the window was before it covered the screen.
    FullScreen fullscreen_ = FullScreen::No;
    // The manager has shown the window full screen since it was asked to.
    bool managerShowedFull_ = false;
    SDL_Rect windowed_{};
    // An expose or a resize came during a wait: the picture is drawn again.
    bool redrawDue_ = false;
    bool failureReported_ = false;
    // The display connection's descriptor, or -1 (a display without one:
    // waits then wake every kPeriodicWakeNs to take the events).
    int displayDescriptor_ = -1;
    // An absolute timer for the waits on the display, or -1. A poll's own
    // timeout is relative and the kernel lets it run late by a thousandth
    // of its length, whatever the thread's timer slack: 71 us on a sleep of
    // five ticks, enough to show in the pacing.
    int wakeTimer_ = -1;
    // A call since the last pump may have left events in Xlib's queue.
    bool eventsMayWait_ = true;
    std::string name_;
    KeyQueue keys_;
};

}  // namespace cinaro

// The SDL2 back end of the machine layer: the window that stands for mode
// 0x13, the DAC, the virtual retrace at which the window is presented, and
// the keyboard queue fed from the window's key events.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/dac.h"
#include "cinaro/pc/machine.h"
#include "cinaro/pc/retrace.h"
#include "cinaro/pc/sdl/presenter.h"

struct SDL_Window;

namespace cinaro {

class SdlMachine final : public VideoBios, public VgaPorts, public KeyboardBios {
  public:
    explicit SdlMachine(MonotonicClock& clock);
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
    // Presents the picture if it changed since the last retrace, sleeps
    // until the next virtual retrace and takes the window's events there;
    // always reports retrace.
    std::uint8_t readInputStatus() override;

    std::uint16_t readKeystroke() override;
    bool escapePending() override;

    // The clock for the tick service: aligned on the retraces (see
    // RetraceAlignedClock).
    MonotonicClock& tickClock() { return tickClock_; }

    // Called after each present of a changed picture or palette with the
    // time of the retrace after which it was drawn and the time the present
    // returned (benchmarks).
    std::function<void(std::int64_t retraceNs, std::int64_t shownNs)> presentObserver;

  private:
    bool initVideo();
    bool openWindow();
    void closeWindow();
    void pumpEvents();
    void onKeyDown(int sym, int scancode, int mod, bool repeat);
    void toggleFullscreen();
    std::string title() const;

    MonotonicClock& clock_;
    RetraceAlignedClock tickClock_;
    VirtualRetrace retrace_;
    std::int64_t lastRetraceNs_ = 0;
    std::array<std::uint8_t, kPixelCount> pixels_{};
    Dac dac_;

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    bool videoInitialised_ = false;
    bool fullscreen_ = false;
    bool closeRequested_ = false;
    std::string name_;
    std::deque<std::uint16_t> keys_;
};

}  // namespace cinaro

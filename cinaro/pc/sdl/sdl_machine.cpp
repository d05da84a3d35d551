#include "cinaro/pc/sdl/sdl_machine.h"

#include <SDL.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cinaro/pc/sdl/video_driver.h"
#include "cinaro/pc/sdl/window_icon.h"
#include "cinaro/pc/sdl/window_size.h"
#include "cinaro/pc/sdl/x11/x_connection.h"
#include "cinaro/pc/vga.h"

namespace cinaro {
namespace {

// Without a descriptor to wait on, waits wake this often to take the
// window's events: keys and the close button are answered within 50 ms.
constexpr std::int64_t kPeriodicWakeNs = 20'000'000;
// The picture at the 4:3 shape of a VGA monitor, once: the window's least
// size.
constexpr int kMinimumWindowHeight = 240;
// How long after the wake timer a wait's own timeout ends it, in case the
// timer could not be armed.
constexpr std::int64_t kTimerBackupNs = 1'000'000;

bool isModifierKey(int sym) {
    switch (sym) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
        case SDLK_MODE:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool SdlMachine::initVideo() {
    // The driver the user names in SDL_VIDEODRIVER, whatever it shows; else
    // the desktop the program was started from, and nothing else: without
    // one (a bare console, a remote shell) there is no window to open, and
    // SDL's fallbacks that show nothing do not count as a display.
    const VideoDriver choice = chooseVideoDriver(
        std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (choice == VideoDriver::NoDisplay) {
        return false;
    }
    if (const char* driver = sdlDriverName(choice)) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    const char* started = SDL_GetCurrentVideoDriver();
    if (!driverShowsWindow(started != nullptr ? started : "", choice)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    videoInitialised_ = true;
    if (std::strcmp(started, "x11") == 0) {
        endOnLostDisplay();
    }
    return true;
}

SdlMachine::SdlMachine(MonotonicClock& clock, StopSignals& stops)
    : clock_(clock), stops_(stops), retrace_(clock), lastRetraceNs_(clock.nowNs()) {
    // Wake from the retrace sleeps on time: the kernel's default slack of
    // 50 us is as much as a tick and a retrace differ (14.216 against
    // 14.268 ms), enough to make a frame of speed 1 miss its retrace.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    wakeTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

SdlMachine::~SdlMachine() {
    closeWindow();
    if (wakeTimer_ >= 0) {
        ::close(wakeTimer_);
    }
    SDL_Quit();
}

std::uint8_t SdlMachine::getVideoMode() {
    return window_ != nullptr ? kGraphicsMode : kTextMode;
}

void SdlMachine::setVideoMode(std::uint8_t mode) {
    if (mode == kGraphicsMode) {
        if (window_ == nullptr && openWindow()) {
            // What the BIOS does on the switch: a black picture in the
            // default colours.
            pixels_.fill(0);
            dac_.loadDefaultPalette();
        }
    } else {
        closeWindow();
    }
}

std::string SdlMachine::title() const {
    return name_.empty() ? std::string("cinaro") : "cinaro - " + name_;
}

void SdlMachine::showName(std::string_view name) {
    if (name_ == name) {
        return;
    }
    name_.assign(name);
    if (window_ != nullptr) {
        SDL_SetWindowTitle(window_, title().c_str());
    }
}

bool SdlMachine::openWindow() {
    // Present through the window's own framebuffer (X11 shared memory),
    // not through a GL renderer: a fraction of the CPU time and memory.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The player catches Ctrl+C itself and turns it into Esc.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A windowed player has no reason to switch the desktop's compositor off.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (!videoInitialised_ && !initVideo()) {
        return false;
    }
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        if (SDL_GetDisplayBounds(0, &usable) != 0) {
            usable = SDL_Rect{0, 0, 0, 0};
        }
    }
    const WindowSize size = windowSizeFor(usable.w, usable.h);
    // Centred on the screen, but never off its top or left edge, which is
    // where a screen smaller than the window leaves it without a window
    // manager to place it.
    SDL_Rect screen{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(0, &screen) != 0) {
        screen = usable;
    }
    window_ = SDL_CreateWindow(title().c_str(), placeOnScreen(screen.x, screen.w, size.width),
                               placeOnScreen(screen.y, screen.h, size.height), size.width,
                               size.height, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        return false;
    }
    setWindowIcon(window_);
    SDL_SetWindowMinimumSize(window_, kScreenWidth, kMinimumWindowHeight);
    fullscreen_ = FullScreen::No;
    redrawDue_ = false;
    keys_.clear();
    presenter_ = makePresenter(window_);
    eventsMayWait_ = true;
    displayDescriptor_ = connectionDescriptor(window_);
    return true;
}

void SdlMachine::closeWindow() {
    presenter_.reset();
    displayDescriptor_ = -1;
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (videoInitialised_) {
        // Closes the connection to the display, which waits until the
        // window is gone there: whatever the program prints next comes
        // after it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoInitialised_ = false;
    }
}

void SdlMachine::onKeyDown(int sym, int scancode, int mod, bool repeat) {
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0) {
        if (!repeat) {
            toggleFullscreen();
        }
        return;
    }
    if (isModifierKey(sym)) {
        return;
    }
    std::uint16_t word = 0;
    if (sym == SDLK_ESCAPE) {
        word = kKeyEsc;
    } else if (sym == SDLK_SPACE) {
        word = kKeySpace;
    } else {
        // Other keys are only ever dropped; a word of our own, never 0 and
        // never one of the two above.
        word = static_cast<std::uint16_t>(0x8000 | (scancode & 0x7FFF));
    }
    keys_.push(word);
}

void SdlMachine::followWindowManager() {
    if (window_ == nullptr || fullscreen_ != FullScreen::ByDesktop) {
        return;
    }
    // Until the manager has carried out the request the window is not full
    // screen yet, which is no sign of the manager ending it.
    const ManagerFullScreen shown = managerFullScreen(window_);
    if (shown == ManagerFullScreen::Yes) {
        managerShowedFull_ = true;
    } else if (shown == ManagerFullScreen::No && managerShowedFull_) {
        // SDL still takes the window for full screen, and would take the
        // next request for one of what already is.
        SDL_SetWindowFullscreen(window_, 0);
        fullscreen_ = FullScreen::No;
        eventsMayWait_ = true;
    }
}

void SdlMachine::toggleFullscreen() {
    if (window_ == nullptr) {
        return;
    }
    followWindowManager();
    const FullScreen next = toggledFullScreen(
        fullscreen_, fullscreen_ == FullScreen::No && canBeMadeFullScreen(window_));
    if (fullscreen_ == FullScreen::ByHand) {
        // Back where the window was, at the size it had.
        SDL_SetWindowMinimumSize(window_, kScreenWidth, kMinimumWindowHeight);
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    } else if (fullscreen_ == FullScreen::ByDesktop) {
        SDL_SetWindowFullscreen(window_, 0);
    } else if (next == FullScreen::ByDesktop) {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        managerShowedFull_ = false;
    } else {
        // Nobody would act on a full-screen request, and SDL would take
        // the window for the screen's size while it stays as it is. So the
        // window itself covers the screen.
        SDL_Rect screen{0, 0, 0, 0};
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0 || SDL_GetDisplayBounds(display, &screen) != 0) {
            return;
        }
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        const Covering cover = coverScreen({screen.x, screen.y, screen.w, screen.h},
                                           {kScreenWidth, kMinimumWindowHeight});
        SDL_SetWindowMinimumSize(window_, cover.least.width, cover.least.height);
        SDL_SetWindowPosition(window_, cover.window.x, cover.window.y);
        SDL_SetWindowSize(window_, cover.window.width, cover.window.height);
    }
    fullscreen_ = next;
    eventsMayWait_ = true;
    presenter_->invalidate();
}

void SdlMachine::pumpEvents() {
    if (!videoInitialised_) {
        return;
    }
    // Events reach the program only through the connection, or through
    // Xlib's own queue when a call of ours has read the connection (a
    // present waits for the server's reply). When neither can hold any,
    // asking SDL would cost a handful of empty reads of the connection.
    if (!eventsMayWait_ && displayDescriptor_ >= 0) {
        int unread = 0;
        if (::ioctl(displayDescriptor_, FIONREAD, &unread) == 0 && unread == 0) {
            return;
        }
    }
    eventsMayWait_ = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                keys_.requestStop();
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        keys_.requestStop();
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        if (presenter_ != nullptr) {
                            presenter_->invalidate();
                            redrawDue_ = true;
                        }
                        followWindowManager();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN:
                onKeyDown(event.key.keysym.sym, event.key.keysym.scancode, event.key.keysym.mod,
                          event.key.repeat != 0);
                break;
            default:
                break;
        }
    }
}

std::uint8_t SdlMachine::readInputStatus() {
    return retrace_.inRetrace(clock_.nowNs()) ? kRetraceBit : 0;
}

bool SdlMachine::present() {
    const bool redraw = redrawDue_;
    redrawDue_ = false;
    if (presenter_ == nullptr) {
        return true;
    }
    const bool changed = presenter_->present(pixels_, dac_);
    if (presenter_->failed()) {
        if (!failureReported_) {
            std::fprintf(stderr, "cinaro: cannot draw the window: %s\n", SDL_GetError());
            failureReported_ = true;
        }
        return false;
    }
    if (changed || redraw) {
        eventsMayWait_ = true;
    }
    // Drawn after the retrace that the last wait reached.
    if (changed && presentObserver) {
        presentObserver(lastRetraceNs_, clock_.nowNs());
    }
    return true;
}

void SdlMachine::takeStopSignals() {
    if (stops_.requested()) {
        keys_.requestStop();
    }
}

void SdlMachine::sleepUntil(std::int64_t timeNs) {
    const std::int64_t now = clock_.nowNs();
    if (displayDescriptor_ < 0) {
        clock_.sleepUntilNs(std::min(timeNs, now + kPeriodicWakeNs));
        return;
    }
    const std::int64_t left = std::max<std::int64_t>(0, timeNs - now);
    pollfd fds[3] = {{displayDescriptor_, POLLIN, 0},
                     {stops_.wakeDescriptor(), POLLIN, 0},
                     {wakeTimer_, POLLIN, 0}};
    // The timer, where there is one, ends the wait on time; the poll's own
    // timeout, a millisecond later, only backs it up. Arming the timer
    // clears an expiry that nobody read.
    std::int64_t timeout = left;
    if (wakeTimer_ >= 0) {
        timespec host{};
        ::clock_gettime(CLOCK_MONOTONIC, &host);
        const std::int64_t at = std::int64_t{host.tv_sec} * 1'000'000'000 + host.tv_nsec + left;
        itimerspec arm{};
        arm.it_value = {static_cast<time_t>(at / 1'000'000'000),
                        static_cast<long>(at % 1'000'000'000)};
        if (::timerfd_settime(wakeTimer_, TFD_TIMER_ABSTIME, &arm, nullptr) == 0) {
            timeout += kTimerBackupNs;
        }
    }
    const timespec relative{static_cast<time_t>(timeout / 1'000'000'000),
                            static_cast<long>(timeout % 1'000'000'000)};
    // A signal that cuts the wait short is seen by its flag next.
    if (::ppoll(fds, wakeTimer_ >= 0 ? 3 : 2, &relative, nullptr) <= 0) {
        return;
    }
    if (fds[1].revents != 0) {
        stops_.drain();
    }
    // Data, or the connection's end, which only a read of it reports.
    if (fds[0].revents != 0) {
        eventsMayWait_ = true;
    }
}

RetraceWait SdlMachine::waitForRetrace(std::int64_t notBeforeNs) {
    const std::int64_t target =
        retrace_.retraceTimeNs(retrace_.retraceToWaitFor(clock_.nowNs(), notBeforeNs));
    for (;;) {
        pumpEvents();
        if (escapePending()) {
            return RetraceWait{WaitEnd::EscapePending, 0};
        }
        if (redrawDue_) {
            return RetraceWait{WaitEnd::RedrawDue, 0};
        }
        if (clock_.nowNs() >= target) {
            break;
        }
        sleepUntil(target);
    }
    lastRetraceNs_ = target;
    return RetraceWait{WaitEnd::Retrace, target};
}

std::uint16_t SdlMachine::readKeystroke() {
    pumpEvents();
    takeStopSignals();
    return keys_.take();
}

bool SdlMachine::escapePending() {
    takeStopSignals();
    return keys_.escapePending();
}

}  // namespace cinaro

#include "cinaro/pc/sdl/sdl_machine.h"

#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cinaro/pc/sdl/window_icon.h"
#include "cinaro/pc/vga.h"

namespace cinaro {
namespace {

// Keystrokes the BIOS buffer holds; later ones are dropped, as there.
constexpr std::size_t kKeyQueueLength = 16;

// The window's default size: the largest multiple of 320x240 (the picture
// at the 4:3 shape of a VGA monitor) up to 4x that fits 90 % of the desktop.
constexpr int kMaxDefaultScale = 4;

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

// Only a driver that shows a window counts: SDL would otherwise fall back
// to an invisible off-screen one when no display can be reached.
bool showsWindow(const char* driver) {
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
           std::strcmp(driver, "dummy") != 0;
}

}  // namespace

bool SdlMachine::initVideo() {
    // The desktop the program was started from, and nothing else: without
    // one (a bare console, a remote shell) there is no window to open, and
    // the physical screen is not taken over. A driver the user names in
    // SDL_VIDEODRIVER takes precedence over these.
    std::vector<const char*> drivers;
    if (std::getenv("DISPLAY") != nullptr) {
        drivers.push_back("x11");
    }
    if (std::getenv("WAYLAND_DISPLAY") != nullptr) {
        drivers.push_back("wayland");
    }
    if (drivers.empty() && std::getenv("SDL_VIDEODRIVER") != nullptr) {
        drivers.push_back(std::getenv("SDL_VIDEODRIVER"));
    }
    for (const char* driver : drivers) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            if (showsWindow(SDL_GetCurrentVideoDriver())) {
                videoInitialised_ = true;
                return true;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    return false;
}

SdlMachine::SdlMachine(MonotonicClock& clock)
    : clock_(clock), tickClock_(clock), retrace_(clock), lastRetraceNs_(clock.nowNs()) {
    // Wake from the retrace sleeps on time: the kernel's default slack of
    // 50 us is as much as a tick and a retrace differ (14.216 against
    // 14.268 ms), enough to make a frame of speed 1 miss its retrace.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

SdlMachine::~SdlMachine() {
    closeWindow();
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
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            usable.w = desktop.w;
            usable.h = desktop.h;
        } else {
            usable.w = 640;
            usable.h = 480;
        }
    }
    int scale = kMaxDefaultScale;
    while (scale > 1 && (320 * scale * 10 > usable.w * 9 || 240 * scale * 10 > usable.h * 9)) {
        --scale;
    }
    window_ = SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               320 * scale, 240 * scale, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        return false;
    }
    setWindowIcon(window_);
    SDL_SetWindowMinimumSize(window_, 320, 240);
    fullscreen_ = false;
    closeRequested_ = false;
    keys_.clear();
    presenter_ = makePresenter(window_);
    return true;
}

void SdlMachine::closeWindow() {
    presenter_.reset();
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
    if (keys_.size() < kKeyQueueLength) {
        keys_.push_back(word);
    }
}

void SdlMachine::toggleFullscreen() {
    if (window_ == nullptr) {
        return;
    }
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    presenter_->invalidate();
}

void SdlMachine::pumpEvents() {
    if (!videoInitialised_) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                closeRequested_ = true;
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        closeRequested_ = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        if (presenter_ != nullptr) {
                            presenter_->invalidate();
                        }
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
    // The player draws right after a retrace, as into video memory, and
    // asks for the next one when it is done: what it drew goes to the
    // window now, and the tick count it reads after the wait is taken at
    // the retrace itself, however long the present took.
    if (presenter_ != nullptr && presenter_->present(pixels_, dac_) && presentObserver) {
        presentObserver(lastRetraceNs_, clock_.nowNs());
    }
    lastRetraceNs_ = retrace_.retraceTimeNs(retrace_.sleepUntilNext());
    tickClock_.wokeForRetrace(lastRetraceNs_);
    pumpEvents();
    return kRetraceBit;
}

std::uint16_t SdlMachine::readKeystroke() {
    pumpEvents();
    if (closeRequested_) {
        return kKeyEsc;
    }
    if (keys_.empty()) {
        return 0;
    }
    std::uint16_t word = keys_.front();
    keys_.pop_front();
    return word;
}

bool SdlMachine::escapePending() {
    return closeRequested_ || std::find(keys_.begin(), keys_.end(), kKeyEsc) != keys_.end();
}

}  // namespace cinaro

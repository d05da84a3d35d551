#include "tavrin/services/sdl/sdl_machine.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tavrin/services/machine.h"
#include "tavrin/services/sdl/audio.h"
#include "tavrin/services/sdl/key_mapping.h"
#include "tavrin/services/sdl/presenter.h"
#include "tavrin/services/sdl/terminal.h"

namespace tavrin::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// Poll debt is slept off once it reaches this much, so that a wait of many
// polls wakes the process a few hundred times a second, not 20000 times.
constexpr std::int64_t kRestThresholdNs = 2'000'000;
// Oversleeping is paid back by the following polls up to this much.
constexpr std::int64_t kCreditNs = 1'000'000;
// Events are looked at least this often while the polls do not rest.
constexpr std::int64_t kPumpIntervalNs = 4'000'000;
// A key wait looks at the events this often: keys, stop requests and
// redraws of an uncovered window wait at most this long.
constexpr std::int64_t kKeyWaitSliceNs = 10'000'000;
// The longest sleep of a blocking wait between two looks at the stop request.
constexpr int kWaitSliceMs = 50;

class SdlMachine final : public detail::Machine {
  public:
    void start(int argc, char** argv) {
        origin_ = Clock::now();
        for (int i = 1; i < argc; ++i)
            arguments_.emplace_back(argv[i]);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_APP_NAME, "tavrin");
        terminal::catch_stop_signals();
        SDL_Init(0);
        audio_.open(now_ns());
    }

    std::int64_t now_ns() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin_).count();
    }

    void poll() override {
        const std::int64_t now = now_ns();
        if (deadline_ns_ < now - kCreditNs)
            deadline_ns_ = now - kCreditNs;
        deadline_ns_ += detail::kPollQuantumNs;
        if (deadline_ns_ - now >= kRestThresholdNs) {
            rest_until(deadline_ns_);
        } else if (now - last_pump_ns_ >= kPumpIntervalNs) {
            pump(now);
        }
    }

    void wait_for_key() override {
        const std::int64_t now = now_ns();
        const std::size_t before = delivered_;
        pump(now);
        presenter_.present();
        if (delivered_ != before)
            return;
        sleep_ns(kKeyWaitSliceNs);
        pump(now_ns());
    }

    void sleep_until(std::int64_t deadline_ns) override {
        for (;;) {
            const std::int64_t now = now_ns();
            pump(now);
            if (now >= deadline_ns)
                return;
            sleep_ns(std::min<std::int64_t>(deadline_ns - now, kWaitSliceMs * 1'000'000LL));
        }
    }

    bool open_display() override { return presenter_.open(); }
    void close_display() override { presenter_.close(); }

    void tone_scheduled(const detail::ScheduledTone& tone) override { audio_.schedule(tone); }
    void tones_silenced() override { audio_.silence(); }

    void write_terminal(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    bool terminals() override { return terminal::both_terminals(); }
    void wait_terminal_key() override { terminal::wait_for_key(); }

    [[noreturn]] void exit_process(int status) override {
        audio_.close();
        presenter_.close();
        SDL_Quit();
        std::fflush(stdout);
        std::exit(status);
    }

    detail::LocalTime local_time() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        return detail::LocalTime{tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59),
                                 static_cast<int>(ts.tv_nsec / 10'000'000)};
    }

    const std::vector<std::string>& arguments() override { return arguments_; }

  private:
    void sleep_ns(std::int64_t ns) {
        if (ns <= 0)
            return;
        timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        nanosleep(&t, nullptr);
    }

    // Sleeps off the polls' debt in whole milliseconds; what is left under a
    // millisecond stays owed to the next polls. The sleep is a plain one,
    // not a wait on SDL's event queue: that wait wakes itself through a
    // second X connection, and a wake-up sent to a window that is being
    // destroyed comes back as an X error that ends the process.
    void rest_until(std::int64_t deadline_ns) {
        pump(now_ns());
        const std::int64_t left_ms = (deadline_ns - now_ns()) / 1'000'000;
        if (left_ms <= 0)
            return;
        sleep_ns(left_ms * 1'000'000);
        pump(now_ns());
    }

    // Takes the waiting events, presents when a refresh is due, and acts on
    // a request to end.
    void pump(std::int64_t now) {
        last_pump_ns_ = now;
        if (presenter_.is_open()) {
            SDL_Event event;
            while (SDL_PollEvent(&event) == 1)
                handle(event);
            presenter_.present_if_due(now);
        }
        if ((quit_requested_ || terminal::stop_requested()) && !screen_state().ending)
            end_program();
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                quit_requested_ = true;
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        quit_requested_ = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        presenter_.invalidate();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN: {
                const KeyMapping m = map_key_down(event.key.keysym.sym, event.key.keysym.scancode,
                                                  event.key.keysym.mod);
                drop_next_text_ = m.action != KeyAction::text_follows;
                if (m.action == KeyAction::key)
                    deliver(m.key);
                if (m.action == KeyAction::toggle_full_screen)
                    presenter_.toggle_full_screen();
                break;
            }
            case SDL_TEXTINPUT: {
                if (drop_next_text_) {
                    drop_next_text_ = false;
                    break;
                }
                KeyText keys[SDL_TEXTINPUTEVENT_TEXT_SIZE];
                const std::size_t n = map_text_input(event.text.text, keys, std::size(keys));
                for (std::size_t i = 0; i < n; ++i)
                    deliver(keys[i]);
                break;
            }
            default:
                break;
        }
    }

    void deliver(KeyText key) {
        detail::deliver_key(key);
        ++delivered_;
    }

    Clock::time_point origin_{};
    std::vector<std::string> arguments_;
    Presenter presenter_;
    ToneOutput audio_;
    std::int64_t deadline_ns_ = 0;
    std::int64_t last_pump_ns_ = 0;
    std::size_t delivered_ = 0;
    bool drop_next_text_ = false;
    bool quit_requested_ = false;
};

SdlMachine g_machine;

}  // namespace

void install(int argc, char** argv) {
    g_machine.start(argc, argv);
    detail::install_machine(&g_machine);
}

}  // namespace tavrin::sdl

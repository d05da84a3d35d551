#include "tavrin/services/sdl/sdl_machine.h"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tavrin/services/machine.h"
#include "tavrin/services/poll_pacing.h"
#include "tavrin/services/posix/terminal.h"
#include "tavrin/services/sdl/audio.h"
#include "tavrin/services/sdl/key_mapping.h"
#include "tavrin/services/sdl/presenter.h"
#include "tavrin/services/sdl/x11/display_loss.h"

namespace tavrin::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// A key wait looks at the events this often: keys, stop requests and
// redraws of an uncovered window wait at most this long.
constexpr std::int64_t kKeyWaitSliceNs = 10'000'000;
// The longest sleep of a blocking wait between two looks at the stop request.
constexpr int kWaitSliceMs = 50;
// How long the window waits for the sound device before it goes on without
// it, and how often it looks meanwhile. A device that opens later is taken
// at the next tone.
constexpr std::int64_t kAudioOpenLimitNs = 500'000'000;
constexpr std::int64_t kAudioOpenSliceNs = 2'000'000;

timespec to_timespec(std::int64_t ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

class SdlMachine final : public detail::Machine {
  public:
    SdlMachine(int argc, char** argv) {
        origin_ = Clock::now();
        for (int i = 1; i < argc; ++i)
            arguments_.emplace_back(argv[i]);
        posix::ignore_broken_pipes();
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_APP_NAME, "tavrin");
        posix::catch_stop_signals();
        SDL_Init(0);
    }

    std::int64_t now_ns() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin_).count();
    }

    detail::Answer poll() override {
        const std::int64_t now = now_ns();
        const detail::PollStep step =
            pacer_.poll(now, detail::kPollQuantumNs, presenter_.next_present_ns());
        switch (step.action) {
            case detail::PollStep::Action::GoOn:
                return answer();
            case detail::PollStep::Action::Rest: {
                const bool woken = rest(step.until_ns - now);
                const std::size_t events_before = events_;
                detail::Answer a = pump(now_ns());
                if (woken)
                    wake_on_events_ = events_ != events_before;
                return a;
            }
            case detail::PollStep::Action::Look:
                return pump(now);
        }
        return answer();
    }

    detail::Answer wait_for_key() override {
        const std::int64_t now = now_ns();
        detail::Answer a = pump(now);
        if (!presenter_.present())
            end_on_undrawable_window();
        if (a.typed.count() != 0 || a.request != detail::BackEndRequest::None)
            return a;
        sleep_ns(kKeyWaitSliceNs);
        return pump(now_ns());
    }

    detail::Answer sleep_until(std::int64_t deadline_ns) override {
        detail::Answer all;
        for (;;) {
            const std::int64_t now = now_ns();
            const detail::Answer a = pump(now);
            for (std::size_t i = 0; i < a.typed.count(); ++i)
                all.typed.add(a.typed[i]);
            all.request = a.request;
            if (now >= deadline_ns || a.request != detail::BackEndRequest::None)
                return all;
            sleep_ns(std::min<std::int64_t>(deadline_ns - now, kWaitSliceMs * 1'000'000LL));
        }
    }

    // The display is looked for before the sound device, which some hosts
    // only report on with noise.
    bool open_display() override {
        if (!presenter_.open())
            return false;
        end_on_lost_display();
        connection_ = display_connection(presenter_.window());
        open_audio();
        return true;
    }
    void close_display() override {
        connection_ = -1;
        presenter_.close();
    }

    void present(const detail::FrameView& frame) override { presenter_.take(frame); }

    void tone_scheduled(const detail::ScheduledTone& tone) override {
        open_audio();
        audio_.schedule(tone);
    }
    void tones_silenced() override { audio_.silence(); }

    void write_terminal(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    bool terminals() override { return posix::both_terminals(); }
    void wait_terminal_key() override { posix::wait_for_key(); }

    [[noreturn]] void exit_process(int status) override {
        const bool audio_closed = audio_.close();
        presenter_.close();
        std::fflush(stdout);
        // A sound device still being opened holds a thread inside the sound
        // library; shutting SDL down or running the exit handlers would
        // wait on it or race it.
        if (!audio_closed)
            _exit(status);
        SDL_Quit();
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
        const timespec t = to_timespec(ns);
        nanosleep(&t, nullptr);
    }

    // A rest of the polls, which events from the display end early, so that
    // a key is taken when it is pressed; true when they did. A wake-up that
    // brought no event makes the next rest a plain sleep, so that a
    // connection that stays readable cannot keep the polls from resting.
    bool rest(std::int64_t ns) {
        if (ns <= 0)
            return false;
        if (connection_ < 0 || !wake_on_events_) {
            wake_on_events_ = true;
            sleep_ns(ns);
            return false;
        }
        pollfd p{connection_, POLLIN, 0};
        const timespec t = to_timespec(ns);
        return ppoll(&p, 1, &t, nullptr) > 0;
    }

    // A window that cannot be drawn would show one flat colour for as long
    // as the program runs; it ends instead, in the program's words.
    [[noreturn]] void end_on_undrawable_window() {
        static constexpr char kLine[] = "tavrin: cannot draw the window\n";
        std::fflush(stdout);
        std::fwrite(kLine, 1, sizeof kLine - 1, stderr);
        std::fflush(stderr);
        exit_process(1);
    }

    void open_audio() {
        if (!audio_tried_) {
            audio_tried_ = true;
            audio_.start_opening();
            const std::int64_t limit = now_ns() + kAudioOpenLimitNs;
            while (!audio_.settled() && !posix::stop_requested() && now_ns() < limit)
                sleep_ns(kAudioOpenSliceNs);
        }
        audio_.adopt(now_ns());
    }

    detail::Answer answer() const {
        detail::Answer a;
        a.request = quit_requested_ || posix::stop_requested() ? detail::BackEndRequest::EndProgram
                                                               : detail::BackEndRequest::None;
        return a;
    }

    // Takes the waiting events and presents when a refresh is due. The sleeps
    // are plain ones, not waits on SDL's event queue: that wait wakes itself
    // through a second X connection, and a wake-up sent to a window that is
    // being destroyed comes back as an X error that ends the process.
    detail::Answer pump(std::int64_t now) {
        pacer_.looked(now);
        detail::Answer a = answer();
        if (presenter_.is_open()) {
            // One read of the connection a look: SDL_PollEvent would read it
            // again for every event it hands over.
            SDL_PumpEvents();
            SDL_Event event;
            while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
                ++events_;
                handle(event, a.typed);
            }
            if (!presenter_.present_if_due(now))
                end_on_undrawable_window();
        }
        if (quit_requested_)
            a.request = detail::BackEndRequest::EndProgram;
        return a;
    }

    void handle(const SDL_Event& event, detail::TypedKeys& typed) {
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
                        presenter_.follow_window_manager();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN: {
                const KeyMapping m = map_key_down(event.key.keysym.sym, event.key.keysym.scancode,
                                                  event.key.keysym.mod);
                drop_next_text_ = m.action != KeyAction::TextFollows;
                if (m.action == KeyAction::Key)
                    typed.add(m.key);
                if (m.action == KeyAction::ToggleFullScreen)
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
                    typed.add(keys[i]);
                break;
            }
            default:
                break;
        }
    }

    Clock::time_point origin_{};
    std::vector<std::string> arguments_;
    Presenter presenter_;
    ToneOutput audio_;
    detail::PollPacer pacer_;
    bool audio_tried_ = false;
    int connection_ = -1;
    std::size_t events_ = 0;
    bool wake_on_events_ = true;
    bool drop_next_text_ = false;
    bool quit_requested_ = false;
};

}  // namespace

std::unique_ptr<detail::Machine> make_machine(int argc, char** argv) {
    return std::make_unique<SdlMachine>(argc, argv);
}

}  // namespace tavrin::sdl

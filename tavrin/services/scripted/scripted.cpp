// The scripted back end: everything in memory, time moved by the script and
// by the services' own waits.
#include "tavrin/services/scripted/scripted.h"

#include <algorithm>
#include <optional>

#include "tavrin/services/machine.h"

namespace tavrin::scripted {
namespace {

struct TimedKey {
    std::int64_t at_ns = 0;
    KeyText key;
};

}  // namespace

// Scripted keys move in two steps: deliver_due takes those that are due from `keys` to `arrived`,
// and answer() hands `arrived` to the services. The clock moves in poll, the waits and advance_ns,
// not by itself.
struct ScriptedMachine::BackEnd final : public detail::Machine {
    std::int64_t now = 0;
    std::int64_t poll_cost_ns = detail::kPollQuantumNs;
    std::int64_t oversleep_ns = 0;
    std::uint64_t polls = 0;
    std::optional<std::uint64_t> stop_after;
    std::vector<TimedKey> keys;  // in order of time, then of typing
    // Keys that have arrived and go to the services at their next poll or wait.
    detail::TypedKeys arrived;
    std::vector<RecordedTone> tones;
    std::string terminal;
    bool display_available = true;
    bool display_open = false;
    bool terminals_flag = false;
    bool silenced = false;
    bool end_requested = false;
    detail::LocalTime time{};
    std::vector<std::string> args;

    // The list is sorted by time, so the loop stops at the first key still to come. A key timed
    // for exactly `now` is due.
    void deliver_due() {
        auto it = keys.begin();
        while (it != keys.end() && it->at_ns <= now) {
            arrived.add(it->key);
            ++it;
        }
        keys.erase(keys.begin(), it);
    }

    // Emptying `arrived` after the copy means that a key is reported once.
    detail::Answer answer() {
        detail::Answer a;
        a.request =
            end_requested ? detail::BackEndRequest::EndProgram : detail::BackEndRequest::None;
        a.typed = arrived;
        arrived = detail::TypedKeys{};
        return a;
    }

    // poll() calls this before it counts, so a limit of 3 lets three polls through and throws at
    // the fourth.
    void check_stop() {
        if (stop_after && polls >= *stop_after)
            throw RunStopped{};
    }

    std::int64_t now_ns() override { return now; }

    void present(const detail::FrameView&) override {}

    // Keys are delivered before the cost is added, so with a cost of 10 a key timed for 5 is
    // missed by the poll at 0 and comes with the poll at 10.
    detail::Answer poll() override {
        check_stop();
        ++polls;
        deliver_due();
        now += poll_cost_ns;
        return answer();
    }

    // Keys already there are returned even past the poll limit. A wait tests that limit but does
    // not add to `polls`.
    detail::Answer wait_for_key() override {
        // Keys typed before the wait are there at once.
        if (arrived.count() != 0)
            return answer();
        check_stop();
        // A requested end returns at once without moving the clock, and is tested before an empty
        // script is taken as the end of the run.
        if (end_requested)
            return answer();
        if (keys.empty())
            throw RunStopped{};
        // The clock jumps to the first key's time; the maximum keeps it from running back when
        // that time has passed. Other keys with the same time come along.
        now = std::max(now, keys.front().at_ns);
        deliver_due();
        return answer();
    }

    detail::Answer sleep_until(std::int64_t deadline_ns) override {
        if (end_requested)
            return answer();
        // A deadline already past does not turn the clock back: at 100, a deadline of 90 with 5 of
        // oversleep leaves it at 100.
        now = std::max(now, deadline_ns + oversleep_ns);
        deliver_due();
        return answer();
    }

    bool open_display() override {
        if (!display_available)
            return false;
        display_open = true;
        return true;
    }
    void close_display() override { display_open = false; }

    void tone_scheduled(const detail::ScheduledTone& tone) override {
        RecordedTone r;
        r.frequency_hz = tone.frequency_hz;
        r.start_ns = tone.start_ns;
        r.length_ns = tone.end_ns - tone.start_ns;
        r.periods = tone.periods;
        tones.push_back(r);
    }
    void tones_silenced() override { silenced = true; }

    void write_terminal(std::string_view text) override { terminal.append(text); }
    bool terminals() override { return terminals_flag; }
    // The key is taken straight from the script and does not reach the services; with an empty
    // script the call returns at once.
    void wait_terminal_key() override {
        // Keys typed before the prompt are discarded; the next one ends the wait.
        arrived = detail::TypedKeys{};
        if (!keys.empty()) {
            now = std::max(now, keys.front().at_ns);
            keys.erase(keys.begin());
        }
    }
    [[noreturn]] void exit_process(int status) override { throw ProgramEnded{status}; }

    detail::LocalTime local_time() override { return time; }
    const std::vector<std::string>& arguments() override { return args; }
};

ScriptedMachine::ScriptedMachine() : back_end_(std::make_unique<BackEnd>()) {
    detail::install_machine(back_end_.get());
}

// The back end has to be uninstalled while it still exists; back_end_ frees it after this body.
ScriptedMachine::~ScriptedMachine() {
    detail::uninstall_machine(back_end_.get());
}

void ScriptedMachine::set_arguments(std::vector<std::string> arguments) {
    (*back_end_).args = std::move(arguments);
}

void ScriptedMachine::set_local_time(int hours, int minutes, int seconds, int hundredths) {
    (*back_end_).time = detail::LocalTime{hours, minutes, seconds, hundredths};
}

void ScriptedMachine::set_display_available(bool available) {
    (*back_end_).display_available = available;
}

void ScriptedMachine::set_terminals(bool both_terminals) {
    (*back_end_).terminals_flag = both_terminals;
}

// The key goes straight to `arrived`, ahead of scripted keys that have not been delivered yet.
void ScriptedMachine::type_key(KeyText key) {
    (*back_end_).arrived.add(key);
}

void ScriptedMachine::type_text(std::string_view characters) {
    for (const char c : characters)
        (*back_end_).arrived.add(KeyText::character(c));
}

// upper_bound finds the place behind keys with the same time, so equal times keep the order of the
// calls.
void ScriptedMachine::type_key_at(std::int64_t at_ns, KeyText key) {
    auto& keys = (*back_end_).keys;
    const auto at = std::upper_bound(keys.begin(), keys.end(), at_ns,
                                     [](std::int64_t t, const TimedKey& k) { return t < k.at_ns; });
    keys.insert(at, TimedKey{at_ns, key});
}

void ScriptedMachine::request_end() {
    (*back_end_).end_requested = true;
}

void ScriptedMachine::set_poll_cost_ns(std::int64_t cost_ns) {
    (*back_end_).poll_cost_ns = cost_ns;
}

void ScriptedMachine::set_oversleep_ns(std::int64_t late_ns) {
    (*back_end_).oversleep_ns = late_ns;
}

void ScriptedMachine::advance_ns(std::int64_t ns) {
    (*back_end_).now += ns;
    (*back_end_).deliver_due();
}

std::int64_t ScriptedMachine::now_ns() const {
    return (*back_end_).now;
}

void ScriptedMachine::stop_after_polls(std::uint64_t polls) {
    (*back_end_).stop_after = polls;
}

std::uint64_t ScriptedMachine::polls() const {
    return (*back_end_).polls;
}

const std::vector<RecordedTone>& ScriptedMachine::tones() const {
    return (*back_end_).tones;
}

bool ScriptedMachine::tones_silenced() const {
    return (*back_end_).silenced;
}

const std::string& ScriptedMachine::terminal_output() const {
    return (*back_end_).terminal;
}

bool ScriptedMachine::display_open() const {
    return (*back_end_).display_open;
}

}  // namespace tavrin::scripted

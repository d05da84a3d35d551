/*
 * Plays the machine's parts against one simulated clock, so that a run gives the same result each
 * time. Keys and stop requests take effect lazily: each keyboard query first moves what is due by
 * the clock into the queue. A screen wait moves the clock to a retrace, or to a scripted Esc or
 * stop that comes earlier, while a stalled file transfer adds its delay to the same clock.
 * Presents, transfers and allocations leave records, and mode changes, closes and printed text
 * share one log that shows their relative order.
 */
#include "cinaro/pc/scripted/scripted_machine.h"

#include <cstring>
#include <stdexcept>

namespace cinaro::scripted {

bool EventLog::contains(const std::string& e) const {
    return std::find(events.begin(), events.end(), e) != events.end();
}

long EventLog::indexOf(const std::string& e) const {
    auto it = std::find(events.begin(), events.end(), e);
    return it == events.end() ? -1 : static_cast<long>(it - events.begin());
}

// The script stays sorted by time, which arrive() and nextEscapeAt() rely on. The stable sort
// keeps keys given for the same moment in the order they were added.
void ScriptedKeyboard::pressAt(std::int64_t timeNs, std::uint16_t word) {
    script_.emplace_back(timeNs, word);
    std::stable_sort(script_.begin(), script_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void ScriptedKeyboard::arrive() {
    while (!script_.empty() && script_.front().first <= clock_.nowNs()) {
        queue_.push(script_.front().second);
        script_.erase(script_.begin());
    }
    if (stopped()) {
        queue_.requestStop();
    }
}

std::uint16_t ScriptedKeyboard::readKeystroke() {
    // A player that polls this often without time passing is spinning.
    if (++polls > 2'000'000) {
        throw std::runtime_error("the player polls the keyboard without end");
    }
    arrive();
    return queue_.take();
}

bool ScriptedKeyboard::escapePending() {
    arrive();
    return queue_.escapePending();
}

std::size_t ScriptedKeyboard::waiting() {
    arrive();
    return queue_.size();
}

// Only moments strictly after now count; what is already due is escapePending()'s to report. The
// script is sorted, so the first later Esc is the earliest: with a stop at 5 ms and an Esc at 3
// ms, the result is 3 ms.
std::optional<std::int64_t> ScriptedKeyboard::nextEscapeAt() const {
    std::optional<std::int64_t> at;
    if (stopAtNs_ && *stopAtNs_ > clock_.nowNs()) {
        at = *stopAtNs_;
    }
    for (const auto& [time, word] : script_) {
        if (word == kKeyEsc && time > clock_.nowNs()) {
            at = at ? std::min(*at, time) : time;
            break;
        }
    }
    return at;
}

ScriptedScreen::ScriptedScreen(ScriptedClock& clock, ScriptedKeyboard& keyboard, EventLog& log)
    : retrace(clock), clock_(clock), keyboard_(keyboard), log_(log) {
    // With both pictures starting all zero, a first present of an untouched screen records
    // nothing.
    dac.changed = false;
}

void ScriptedScreen::setVideoMode(std::uint8_t m) {
    log_.add("mode " + std::to_string(m));
    // A refused switch leaves the mode as it was, so the caller learns of it from getVideoMode().
    // The attempt is in the log all the same.
    if (m == kGraphicsMode && !canOpen) {
        return;
    }
    if (m == kGraphicsMode && mode != m) {
        pixels.fill(0);
    }
    mode = m;
}

void ScriptedScreen::writeDacIndex(std::uint8_t index) {
    ++dacWrites;
    dac.writeIndex(index);
}

void ScriptedScreen::writeDacData(std::uint8_t level) {
    ++dacWrites;
    dac.writeData(level);
}

std::uint8_t ScriptedScreen::readInputStatus() {
    return retrace.inRetrace(clock_.nowNs()) ? kRetraceBit : 0;
}

bool ScriptedScreen::present() {
    ++presents;
    if (!canDraw) {
        return false;
    }
    // A palette change alone counts as a new picture. Outside graphics mode its flag stays set, so
    // the change is recorded by the first present after the switch.
    if (mode == kGraphicsMode && (pixels != shownPixels || dac.changed)) {
        std::int64_t n = retrace.nextRetraceAfter(clock_.nowNs());
        shown.push_back(Shown{n, retrace.retraceTimeNs(n), pixels[0]});
        shownPixels = pixels;
        dac.changed = false;
    }
    return true;
}

RetraceWait ScriptedScreen::waitForRetrace(std::int64_t notBeforeNs) {
    ++waits;
    if (keyboard_.escapePending()) {
        return RetraceWait{WaitEnd::EscapePending, 0};
    }
    if (exposed) {
        exposed = false;
        return RetraceWait{WaitEnd::RedrawDue, 0};
    }
    const std::int64_t target =
        retrace.retraceTimeNs(retrace.retraceToWaitFor(clock_.nowNs(), notBeforeNs));
    std::optional<std::int64_t> escape = keyboard_.nextEscapeAt();
    // An Esc due exactly at the retrace does not cut the wait short; the next wait reports it.
    if (escape && *escape < target) {
        clock_.sleepUntilNs(*escape);
        return RetraceWait{WaitEnd::EscapePending, 0};
    }
    clock_.sleepUntilNs(target);
    return RetraceWait{WaitEnd::Retrace, target};
}

std::vector<int> ScriptedScreen::shownFrames() const {
    std::vector<int> v;
    for (const Shown& s : shown) {
        v.push_back(s.firstPixel);
    }
    return v;
}

FileHandle MemoryFiles::open(const char* name, std::uint8_t) {
    auto it = files.find(name);
    if (it == files.end()) {
        return kNoFile;
    }
    ++openCount;
    FileHandle h = next_++;
    open_[h] = {it->first, 0};
    return h;
}

FileHandle MemoryFiles::create(const char* name) {
    files[name] = {};
    FileHandle h = next_++;
    open_[h] = {name, 0};
    return h;
}

bool MemoryFiles::close(FileHandle h) {
    ++closeCount;
    log_.add("close " + std::to_string(h));
    return open_.erase(h) == 1;
}

std::int32_t MemoryFiles::transfer(FileHandle h, BlockFunction function, std::uint8_t* buffer,
                                   std::uint16_t count) {
    auto it = open_.find(h);
    if (it == open_.end()) {
        return -1;
    }
    auto& [name, pos] = it->second;
    // Records the position before the transfer moves it.
    transfers.push_back({h, count, pos});
    if (stall && stall->first == pos) {
        clock_.now += stall->second;
    }
    Bytes& data = files[name];
    if (function == BlockFunction::Write) {
        if (data.size() < static_cast<std::size_t>(pos) + count) {
            data.resize(static_cast<std::size_t>(pos) + count);
        }
        std::memcpy(data.data() + pos, buffer, count);
        pos += count;
        return count;
    }
    // A seek may have left the position past the end, so the remainder is held at 0 and the read
    // returns 0. In a 10-byte file at position 8, a read of 5 returns 2.
    std::int64_t left = std::max<std::int64_t>(0, static_cast<std::int64_t>(data.size()) - pos);
    auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, count));
    if (n > 0) {
        std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
    }
    pos += n;
    return n;
}

std::int64_t MemoryFiles::seek(FileHandle h, std::int32_t offset, std::uint8_t origin) {
    auto it = open_.find(h);
    if (it == open_.end() || failSeeks) {
        return -1;
    }
    auto& pos = it->second.second;
    std::int64_t base = origin == kSeekStart ? 0
                        : origin == kSeekCurrent
                            ? pos
                            : static_cast<std::int64_t>(files[it->second.first].size());
    // A refused seek keeps the old position.
    if (base + offset < 0) {
        return -1;
    }
    pos = base + offset;
    return pos;
}

bool MemoryFiles::remove(const char* name) {
    return files.erase(name) == 1;
}

bool MemoryFiles::rename(const char* from, const char* to) {
    // An existing target is never overwritten, which also refuses renaming a file to itself.
    if (!files.count(from) || files.count(to)) {
        return false;
    }
    files[to] = files[from];
    files.erase(from);
    return true;
}

void ScriptedProcess::write(std::string_view text) {
    output.append(text);
    log_.add("print " + std::string(text));
}

void* ScriptedProcess::allocate(std::size_t bytes) {
    // Failed calls are not counted, so once the limit is reached every later call fails too: with
    // a limit of 2, two calls succeed.
    if (failAllocationsFrom && allocations >= *failAllocationsFrom) {
        return nullptr;
    }
    ++allocations;
    allocatedBytes.push_back(bytes);
    // An empty vector's data() may be null, which would look like a failure, so a request for 0
    // bytes gets one. The blocks live as long as the process object.
    blocks_.emplace_back(bytes == 0 ? 1 : bytes);
    return blocks_.back().data();
}

}  // namespace cinaro::scripted

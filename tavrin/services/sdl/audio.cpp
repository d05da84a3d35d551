#include "tavrin/services/sdl/audio.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "tavrin/services/sdl/alsa/quiet_audio.h"

namespace tavrin::sdl {
namespace {

// About a fifth of full scale: audible, not loud.
constexpr std::int16_t kAmplitude = 6000;
// The speaker timer divides its input clock (kTimerInputHz) by
// floor(1193180 / frequency).
constexpr double kSpeakerDividend = 1193180.0;

}  // namespace

// What the opening thread and the program share. The device opens paused:
// its callback runs only once adopt() has set the stream up.
struct ToneOutput::Opening {
    enum class State { Pending, Open, Failed, Adopted };
    std::mutex mutex;
    State state = State::Pending;
    // The program has gone on without waiting for the end of the opening.
    bool abandoned = false;
    bool subsystem = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
};

ToneOutput::~ToneOutput() {
    close();
}

void ToneOutput::start_opening() {
    if (opening_ != nullptr)
        return;
    silence_sound_library();
    opening_ = std::make_shared<Opening>();
    SDL_AudioSpec want{};
    want.freq = kSampleRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &ToneOutput::callback;
    want.userdata = this;
    std::thread([opening = opening_, want]() mutable {
        // The sound library keeps state for each thread that calls it; a
        // thread of our own has to hand it back before it ends.
        struct LibraryState {
            ~LibraryState() { SDL_TLSCleanup(); }
        } const library_state;
        const bool subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID device =
            subsystem
                ? SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE)
                : 0;
        const std::lock_guard lock(opening->mutex);
        if (opening->abandoned) {
            if (device != 0)
                SDL_CloseAudioDevice(device);
            if (subsystem)
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        opening->subsystem = subsystem;
        opening->device = device;
        opening->have = have;
        opening->state = device != 0 ? Opening::State::Open : Opening::State::Failed;
    }).detach();
}

bool ToneOutput::settled() const {
    if (opening_ == nullptr)
        return true;
    const std::lock_guard lock(opening_->mutex);
    return opening_->state != Opening::State::Pending;
}

void ToneOutput::adopt(std::int64_t now_ns) {
    if (opening_ == nullptr || device_ != 0)
        return;
    SDL_AudioSpec have{};
    {
        const std::lock_guard lock(opening_->mutex);
        if (opening_->state != Opening::State::Open)
            return;
        opening_->state = Opening::State::Adopted;
        device_ = opening_->device;
        have = opening_->have;
    }
    // Two buffers of the device, or 30 ms, whichever is longer.
    start_stream(
        have.freq, now_ns,
        std::max<std::int64_t>(2 * static_cast<std::int64_t>(have.samples), have.freq * 3 / 100));
    while (count_ != 0 && tones_[first_].end_ns <= now_ns) {
        first_ = (first_ + 1) % kCapacity;
        --count_;
    }
    SDL_PauseAudioDevice(device_, 0);
}

bool ToneOutput::close() {
    if (opening_ == nullptr)
        return true;
    bool subsystem = false;
    {
        const std::lock_guard lock(opening_->mutex);
        if (opening_->state == Opening::State::Pending) {
            opening_->abandoned = true;
            opening_.reset();
            return false;
        }
        subsystem = opening_->subsystem;
        if (opening_->state == Opening::State::Open)
            SDL_CloseAudioDevice(opening_->device);
    }
    opening_.reset();
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

void ToneOutput::start_stream(int rate_hz, std::int64_t now_ns, std::int64_t lag_samples) {
    rate_hz_ = rate_hz;
    position_ = 0;
    origin_sample_ = 0;
    lag_samples_ = lag_samples;
    origin_sample_ = lag_samples - sample_at(now_ns);
}

std::int64_t ToneOutput::sample_at(std::int64_t ns) const {
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    return origin_sample_ + (ns / kNsPerSecond) * rate_hz_ +
           (ns % kNsPerSecond) * rate_hz_ / kNsPerSecond;
}

void ToneOutput::schedule(const detail::ScheduledTone& tone) {
    if (device_ != 0)
        SDL_LockAudioDevice(device_);
    if (count_ < kCapacity) {
        tones_[(first_ + count_) % kCapacity] = tone;
        ++count_;
    }
    if (device_ != 0)
        SDL_UnlockAudioDevice(device_);
}

void ToneOutput::silence() {
    if (device_ != 0)
        SDL_LockAudioDevice(device_);
    first_ = 0;
    count_ = 0;
    tone_started_ = false;
    if (device_ != 0)
        SDL_UnlockAudioDevice(device_);
}

void ToneOutput::callback(void* self, Uint8* stream, int length) {
    static_cast<ToneOutput*>(self)->render(reinterpret_cast<std::int16_t*>(stream),
                                           static_cast<std::size_t>(length) / sizeof(std::int16_t));
}

void ToneOutput::render(std::int16_t* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        const std::int64_t at = position_ + static_cast<std::int64_t>(filled);
        if (count_ == 0) {
            std::fill(out + filled, out + count, std::int16_t{0});
            break;
        }
        const detail::ScheduledTone& t = tones_[first_];
        if (!tone_started_) {
            // The stream lags the clock by lag_samples_, more than the
            // callback runs ahead, so that a tone scheduled for now, or one
            // period before the tone it follows ends, is still ahead of the
            // stream. A tone whose start the stream has passed all the same
            // (a late callback) begins at once, and is never cut; the lag
            // is put right again at a tone that follows none.
            const std::int64_t target = sample_at(t.start_ns);
            const bool follows = t.start_ns == last_end_ns_;
            if (target < at) {
                origin_sample_ += at - target;
            } else if (!follows && target > at + 3 * lag_samples_) {
                origin_sample_ -= target - (at + lag_samples_);
            }
            tone_started_ = true;
            phase_ = 0.0;
        }
        const std::int64_t start = sample_at(t.start_ns);
        const std::int64_t end = sample_at(t.end_ns);
        if (at < start) {
            const auto gap = static_cast<std::size_t>(
                std::min<std::int64_t>(start - at, static_cast<std::int64_t>(count - filled)));
            std::fill(out + filled, out + filled + gap, std::int16_t{0});
            filled += gap;
            continue;
        }
        const auto run = static_cast<std::size_t>(
            std::clamp<std::int64_t>(end - at, 0, static_cast<std::int64_t>(count - filled)));
        if (t.frequency_hz == 0) {
            std::fill(out + filled, out + filled + run, std::int16_t{0});
        } else {
            const double divisor = std::floor(kSpeakerDividend / t.frequency_hz);
            const double step = kTimerInputHz / divisor / rate_hz_;
            for (std::size_t i = 0; i < run; ++i) {
                out[filled + i] =
                    phase_ < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
                phase_ += step;
                phase_ -= std::floor(phase_);
            }
        }
        filled += run;
        if (at + static_cast<std::int64_t>(run) >= end) {
            last_end_ns_ = t.end_ns;
            first_ = (first_ + 1) % kCapacity;
            --count_;
            tone_started_ = false;
        }
    }
    position_ += static_cast<std::int64_t>(count);
}

}  // namespace tavrin::sdl

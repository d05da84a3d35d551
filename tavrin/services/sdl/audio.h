// The tones on the audio device: the audio callback reads the tone schedule
// and renders each tone as a square wave, its length exact in samples.
// The device is opened on a thread of its own: a sound server that accepts
// but never answers must hold neither the picture nor the keys.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>

#include "tavrin/services/machine.h"

namespace tavrin::sdl {

class ToneOutput {
  public:
    static constexpr int kSampleRateHz = 48000;

    ToneOutput() = default;
    ~ToneOutput();
    ToneOutput(const ToneOutput&) = delete;
    ToneOutput& operator=(const ToneOutput&) = delete;

    // Starts opening the default audio device; without one the tones stay
    // silent. Returns at once.
    void start_opening();
    // Whether the opening has come to an end, with a device or without.
    bool settled() const;
    // Takes the device once it is open, its stream starting at `now_ns` on
    // the services' clock; the tones that ended before are dropped. Until
    // then the tones stay silent.
    void adopt(std::int64_t now_ns);
    // Closes the device; false when its opening never came to an end, and so
    // the audio subsystem must be left as it is.
    bool close();

    void schedule(const detail::ScheduledTone& tone);
    void silence();

    // The callback's work: the next `count` samples of the stream.
    void render(std::int16_t* out, std::size_t count);
    // Starts the stream at `rate_hz`, its sample 0 at `now_ns` + `lag_samples`
    // (open() does this for the device; tests call it without one).
    void start_stream(int rate_hz, std::int64_t now_ns, std::int64_t lag_samples);

  private:
    static void callback(void* self, Uint8* stream, int length);
    std::int64_t sample_at(std::int64_t ns) const;

    struct Opening;
    std::shared_ptr<Opening> opening_;
    SDL_AudioDeviceID device_ = 0;
    int rate_hz_ = kSampleRateHz;
    // The stream's sample that corresponds to the clock's 0 ns.
    std::int64_t origin_sample_ = 0;
    std::int64_t lag_samples_ = 0;
    std::int64_t position_ = 0;  // samples rendered so far
    std::int64_t last_end_ns_ = -1;
    double phase_ = 0.0;
    bool tone_started_ = false;

    static constexpr std::size_t kCapacity = 64;
    std::array<detail::ScheduledTone, kCapacity> tones_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tavrin::sdl

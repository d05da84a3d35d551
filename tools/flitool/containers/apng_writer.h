// Animated PNG: frames 1 to N, looping for ever, each delay kept as a
// fraction of a second. Written chunk by chunk on zlib, as the libpng of the
// system writes no animation chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/flitool/containers/byte_sink.h"
#include "tools/flitool/model/animation.h"

namespace flitool::containers {

// An fcTL delay: numerator / denominator seconds, each 16 bits.
struct ApngDelay {
    std::uint16_t numerator = 0;
    std::uint16_t denominator = 1;
    friend bool operator==(const ApngDelay&, const ApngDelay&) = default;
};

// The delay exactly where both terms fit in 16 bits (every millisecond
// delay up to 65.535 s), otherwise the nearest fraction that fits: a tick is
// 8481/596591 s, whose denominator does not. The nearest is off by less than
// 2 ns for delays up to a second, and by less than 1 part in 100,000 for
// every delay a FLI stores.
ApngDelay apngDelay(model::DelayUnit unit, std::uint32_t delay);

// Frames handed to a writer one at a time, so that it holds one or two of
// them however many there are. It may go over them more than once.
class FrameFeed {
  public:
    virtual ~FrameFeed() = default;
    // The next frame into `frame`; false after the last.
    virtual bool next(model::Frame& frame) = 0;
    // Starts again at the first frame.
    virtual void rewind() = 0;
};

// Writes the animation. When every frame is shown in the same colours the
// file holds palette indices and one palette, otherwise 8-bit RGB. Each
// frame after the first stores only the rectangle that changed since the
// frame before. A pHYs chunk gives the pixel aspect. On failure says why
// in `error`.
bool writeApng(const model::Animation& animation, ByteSink& sink, std::string& error);

// The same file from `count` frames that `frames` hands over, `header`
// giving the rest (its own `frames` unused): one pass over the frames finds
// whether they share their colours, the next writes each as it comes.
bool writeApng(const model::Animation& header, std::size_t count, FrameFeed& frames, ByteSink& sink,
               std::string& error);

// The same file written as its frames come: `count` of them after begin(),
// all shown in `colours` when it is given (the file then holds indices and
// one palette), else stored as 8-bit RGB. Each call says why in `error`
// when it fails; after a failure the stream is done.
class ApngStream {
  public:
    explicit ApngStream(ByteSink& sink);
    ~ApngStream();
    ApngStream(const ApngStream&) = delete;
    ApngStream& operator=(const ApngStream&) = delete;

    bool begin(const model::Animation& header, std::size_t count,
               const std::optional<model::Palette>& colours, std::string& error);
    bool add(const model::Frame& frame, std::string& error);
    bool finish(std::string& error);

  private:
    struct State;
    ByteSink& sink_;
    std::unique_ptr<State> state_;
};

}  // namespace flitool::containers

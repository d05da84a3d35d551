// Animated WebP, lossless, through libwebp's animation encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/flitool/containers/byte_sink.h"
#include "tools/flitool/model/animation.h"

namespace flitool::containers {

// When each frame starts, in whole milliseconds, and as the last entry when
// the last one ends. Each time is rounded from the exact sum of the delays
// before it, so rounding never builds up; a frame is given at least 1 ms, as
// WebP cannot show a frame for no time, and the times after it are kept to
// the exact sums again as soon as they can be.
std::vector<std::int64_t> webpTimeline(const model::Animation& animation);

// Encodes the animation (frames 1 to N, looping for ever) into `out`. On
// failure says why in `error`. The encoder may merge a frame into the one
// before it when they show the same picture, which keeps what is shown and
// when.
bool encodeAnimatedWebp(const model::Animation& animation, std::vector<std::uint8_t>& out,
                        std::string& error);

// The same, written to `sink`.
bool writeAnimatedWebp(const model::Animation& animation, ByteSink& sink, std::string& error);

// The same file made as its frames come: begin(), add() for each frame in
// order, finish(), which writes the file to the sink. Each frame is
// compressed as it is added, at the time of webpTimeline, and only its
// compressed form is kept, with the picture before it. Each call says why
// in `error` when it fails; after a failure the stream is done.
class WebpStream {
  public:
    explicit WebpStream(ByteSink& sink);
    ~WebpStream();
    WebpStream(const WebpStream&) = delete;
    WebpStream& operator=(const WebpStream&) = delete;

    // `header` gives the size, levels and delay unit; its `frames` unused.
    bool begin(const model::Animation& header, std::string& error);
    bool add(const model::Frame& frame, std::string& error);
    bool finish(std::string& error);

  private:
    struct State;
    bool stop(std::string& error, std::string why);
    ByteSink& sink_;
    std::unique_ptr<State> state_;
};

}  // namespace flitool::containers

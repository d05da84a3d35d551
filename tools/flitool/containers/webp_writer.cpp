#include "tools/flitool/containers/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <new>

namespace flitool::containers {

namespace {

// The longest frame WebP stores: 24 bits of milliseconds.
constexpr std::int64_t kMaxWebpDuration = (std::int64_t{1} << 24) - 1;

struct EncoderDeleter {
    void operator()(WebPAnimEncoder* p) const { WebPAnimEncoderDelete(p); }
};

// The end of each frame in whole milliseconds, frame after frame.
class FrameClock {
  public:
    explicit FrameClock(model::DelayUnit unit) : unit_(model::delaySeconds(unit, 1)) {}

    // Where the frames so far end: where the next one starts.
    std::int64_t now() const { return now_; }

    // Moves past a frame of `delay` units.
    void pass(std::uint32_t delay) {
        // The delays add up in the file's own unit, exactly; only each sum
        // is turned into milliseconds.
        units_ += delay;
        const std::uint64_t numerator = units_ * unit_.numerator * 1000;
        const auto rounded = static_cast<std::int64_t>((2 * numerator + unit_.denominator) /
                                                       (2 * unit_.denominator));
        now_ = std::max(rounded, now_ + 1);
    }

  private:
    model::Seconds unit_;
    std::uint64_t units_ = 0;
    std::int64_t now_ = 0;
};

// libwebp allocates its working buffers anew for every frame and frees them
// after it. glibc would give the larger ones back to the system each time
// and fault every page of them in again for the next frame (most of a long
// export's system time); with both thresholds above the buffers' sizes they
// stay in the heap and serve the next frame. Freed memory kept does not
// raise the peak, which the frames' own buffers set.
void keepWorkingBuffers() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace

std::vector<std::int64_t> webpTimeline(const model::Animation& animation) {
    std::vector<std::int64_t> times{0};
    FrameClock clock(animation.delayUnit);
    for (const model::Frame& frame : animation.frames) {
        clock.pass(frame.delay);
        times.push_back(clock.now());
    }
    return times;
}

struct WebpStream::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { WebPPictureFree(&picture); }

    model::Animation header;
    WebPConfig config{};
    WebPPicture picture{};
    std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder;
    FrameClock clock{model::DelayUnit::Milliseconds};
    std::size_t added = 0;
};

WebpStream::WebpStream(ByteSink& sink) : sink_(sink) {}
WebpStream::~WebpStream() = default;

bool WebpStream::stop(std::string& error, std::string why) {
    state_.reset();
    error = std::move(why);
    return false;
}

bool WebpStream::begin(const model::Animation& header, std::string& error) {
    if (const std::string fault = model::checkShape(header); !fault.empty())
        return stop(error, "the animation " + fault);
    if (header.width > WEBP_MAX_DIMENSION || header.height > WEBP_MAX_DIMENSION)
        return stop(error, "the animation is " + std::to_string(header.width) + "x" +
                               std::to_string(header.height) + " pixels, over WebP's " +
                               std::to_string(WEBP_MAX_DIMENSION) + " a side");
    keepWorkingBuffers();
    try {
        state_ = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
        return stop(error, "out of memory");
    }
    State& s = *state_;
    s.header = header;
    s.header.frames.clear();
    s.clock = FrameClock(header.delayUnit);
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&s.config) ||
        !WebPPictureInit(&s.picture))
        return stop(error, "the WebP library is not the one built against");
    options.anim_params.loop_count = 0;
    options.anim_params.bgcolor = 0xFF000000u;
    s.config.lossless = 1;
    s.config.exact = 1;
    s.picture.width = header.width;
    s.picture.height = header.height;
    s.picture.use_argb = 1;
    s.encoder.reset(WebPAnimEncoderNew(header.width, header.height, &options));
    if (!s.encoder || !WebPPictureAlloc(&s.picture))
        return stop(error, "out of memory");
    return true;
}

bool WebpStream::add(const model::Frame& frame, std::string& error) {
    if (!state_)
        return stop(error, "the WebP stream is not open");
    State& s = *state_;
    const std::size_t number = s.added + 1;
    if (const std::string fault = model::checkFrame(s.header, frame, number); !fault.empty())
        return stop(error, "the animation " + fault);
    const std::int64_t start = s.clock.now();
    s.clock.pass(frame.delay);
    if (s.clock.now() - start > kMaxWebpDuration || s.clock.now() > INT32_MAX)
        return stop(error, "frame " + std::to_string(number) + " lasts too long for a WebP file");

    // Each palette entry as one ARGB word, opaque.
    const model::Palette palette = model::displayPalette(s.header, frame);
    std::array<std::uint32_t, 256> argbOf{};
    for (std::size_t i = 0; i < argbOf.size(); ++i)
        argbOf[i] = 0xFF000000u | std::uint32_t{palette[3 * i]} << 16 |
                    std::uint32_t{palette[3 * i + 1]} << 8 | std::uint32_t{palette[3 * i + 2]};
    const auto width = static_cast<std::size_t>(s.header.width);
    const std::uint8_t* from = frame.pixels.data();
    for (int y = 0; y < s.header.height; ++y, from += width) {
        std::uint32_t* row = s.picture.argb + static_cast<std::size_t>(y) *
                                                  static_cast<std::size_t>(s.picture.argb_stride);
        for (std::size_t x = 0; x < width; ++x)
            row[x] = argbOf[from[x]];
    }
    if (!WebPAnimEncoderAdd(s.encoder.get(), &s.picture, static_cast<int>(start), &s.config))
        return stop(error, "frame " + std::to_string(number) + " cannot be encoded (" +
                               WebPAnimEncoderGetError(s.encoder.get()) + ")");
    s.added = number;
    return true;
}

bool WebpStream::finish(std::string& error) {
    if (!state_)
        return stop(error, "the WebP stream is not open");
    State& s = *state_;
    if (s.added == 0)
        return stop(error, "the animation has no frames");
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAdd(s.encoder.get(), nullptr, static_cast<int>(s.clock.now()), nullptr) ||
        !WebPAnimEncoderAssemble(s.encoder.get(), &data)) {
        WebPDataClear(&data);
        return stop(error, std::string("the animation cannot be assembled (") +
                               WebPAnimEncoderGetError(s.encoder.get()) + ")");
    }
    // The encoder's own copies go before the file is written.
    s.encoder.reset();
    WebPPictureFree(&s.picture);
    const bool written = sink_.write({data.bytes, data.size}, error);
    WebPDataClear(&data);
    state_.reset();
    return written;
}

bool encodeAnimatedWebp(const model::Animation& animation, std::vector<std::uint8_t>& out,
                        std::string& error) {
    BufferSink sink;
    if (!writeAnimatedWebp(animation, sink, error))
        return false;
    out = sink.bytes();
    return true;
}

bool writeAnimatedWebp(const model::Animation& animation, ByteSink& sink, std::string& error) {
    if (const std::string fault = model::checkAnimation(animation); !fault.empty()) {
        error = "the animation " + fault;
        return false;
    }
    WebpStream stream(sink);
    if (!stream.begin(animation, error))
        return false;
    for (const model::Frame& frame : animation.frames)
        if (!stream.add(frame, error))
            return false;
    return stream.finish(error);
}

}  // namespace flitool::containers

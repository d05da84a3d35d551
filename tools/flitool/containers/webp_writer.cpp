#include "tools/flitool/containers/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>

namespace flitool::containers {

namespace {

// The longest frame WebP stores: 24 bits of milliseconds.
constexpr std::int64_t kMaxWebpDuration = (std::int64_t{1} << 24) - 1;

struct EncoderDeleter {
    void operator()(WebPAnimEncoder* p) const { WebPAnimEncoderDelete(p); }
};

// The frame's pixels as RGBA at 8-bit levels.
std::vector<std::uint8_t> frameRgba(const model::Animation& animation, const model::Frame& frame) {
    const model::Palette palette = model::displayPalette(animation, frame);
    std::vector<std::uint8_t> rgba(frame.pixels.size() * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::size_t entry = std::size_t{frame.pixels[i]} * 3;
        rgba[4 * i] = palette[entry];
        rgba[4 * i + 1] = palette[entry + 1];
        rgba[4 * i + 2] = palette[entry + 2];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

}  // namespace

std::vector<std::int64_t> webpTimeline(const model::Animation& animation) {
    std::vector<std::int64_t> times{0};
    // The delays add up in the file's own unit, exactly; only each sum is
    // turned into milliseconds.
    std::uint64_t units = 0;
    for (const model::Frame& frame : animation.frames) {
        units += frame.delay;
        const model::Seconds total = model::delaySeconds(animation.delayUnit, 1);
        const std::uint64_t numerator = units * total.numerator * 1000;
        const auto rounded = static_cast<std::int64_t>((2 * numerator + total.denominator) /
                                                       (2 * total.denominator));
        times.push_back(std::max(rounded, times.back() + 1));
    }
    return times;
}

bool encodeAnimatedWebp(const model::Animation& animation, std::vector<std::uint8_t>& out,
                        std::string& error) {
    if (const std::string fault = model::checkAnimation(animation); !fault.empty()) {
        error = "the animation " + fault;
        return false;
    }
    const std::vector<std::int64_t> times = webpTimeline(animation);
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > kMaxWebpDuration || times[i] > INT32_MAX) {
            error = "frame " + std::to_string(i) + " lasts too long for a WebP file";
            return false;
        }

    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) {
        error = "the WebP library is not the one built against";
        return false;
    }
    options.anim_params.loop_count = 0;
    options.anim_params.bgcolor = 0xFF000000u;
    config.lossless = 1;
    config.exact = 1;
    std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder(
        WebPAnimEncoderNew(animation.width, animation.height, &options));
    if (!encoder) {
        error = "out of memory";
        return false;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        error = "the WebP library is not the one built against";
        return false;
    }
    picture.width = animation.width;
    picture.height = animation.height;
    picture.use_argb = 1;
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        const std::vector<std::uint8_t> rgba = frameRgba(animation, animation.frames[i]);
        const bool added =
            WebPPictureImportRGBA(&picture, rgba.data(), animation.width * 4) &&
            WebPAnimEncoderAdd(encoder.get(), &picture, static_cast<int>(times[i]), &config);
        if (!added) {
            error = std::string("frame ") + std::to_string(i + 1) + " cannot be encoded (" +
                    WebPAnimEncoderGetError(encoder.get()) + ")";
            WebPPictureFree(&picture);
            return false;
        }
    }
    WebPPictureFree(&picture);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, static_cast<int>(times.back()), nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &data)) {
        error = std::string("the animation cannot be assembled (") +
                WebPAnimEncoderGetError(encoder.get()) + ")";
        WebPDataClear(&data);
        return false;
    }
    out.assign(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return true;
}

bool writeAnimatedWebp(const model::Animation& animation, ByteSink& sink, std::string& error) {
    std::vector<std::uint8_t> bytes;
    return encodeAnimatedWebp(animation, bytes, error) && sink.write(bytes, error);
}

}  // namespace flitool::containers

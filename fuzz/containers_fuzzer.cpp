// Makes a small animation from any bytes, writes it as an animated PNG and
// as an animated WebP, reads each file back with a decoder of its own (a
// chunk walk with libpng for each APNG frame, libwebp's demuxer for WebP),
// and checks that every frame shows the same pixels, for as long, as the
// animation says.
#include <png.h>
#include <webp/demux.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_bytes.h"
#include "tools/flitool/containers/apng_writer.h"
#include "tools/flitool/containers/byte_sink.h"
#include "tools/flitool/containers/webp_writer.h"
#include "tools/flitool/model/animation.h"

namespace {

using namespace flitool;

using fuzzing::Bytes;

// Sides up to 40 (odd ones too), 1 to 5 frames; each frame's palette is the
// one before with some entries changed or left alone, so that files of one
// palette and of RGB are both made; pixels take a few values or any.
model::Animation makeAnimation(std::span<const std::uint8_t> data) {
    Bytes in(data);
    model::Animation a;
    a.width = 1 + in.next() % 40;
    a.height = 1 + in.next() % 40;
    const std::uint8_t flags = in.next();
    a.levels = flags & 1 ? model::PaletteLevels::Dac6 : model::PaletteLevels::Full8;
    a.delayUnit = flags & 2 ? model::DelayUnit::Ticks : model::DelayUnit::Milliseconds;
    a.ringFrame = (flags & 4) != 0;
    const std::uint8_t pixelMask = flags & 8 ? 0xFF : 0x03;
    a.aspect = {1u + in.next() % 8, 1u + in.next() % 8};
    const std::size_t frames = 1 + in.next() % 5;
    const std::uint8_t levelMask = a.levels == model::PaletteLevels::Dac6 ? 63 : 255;
    model::Palette palette{};
    for (std::size_t f = 0; f < frames; ++f) {
        model::Frame frame;
        frame.delay = std::uint32_t{in.next()} | std::uint32_t{in.next()} << 8;
        const std::size_t changed = in.next() % 8;
        for (std::size_t n = 0; n < changed; ++n) {
            const std::size_t entry = in.next();
            for (std::size_t c = 0; c < 3; ++c)
                palette[3 * entry + c] = in.next() & levelMask;
        }
        frame.palette = palette;
        frame.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
        for (std::uint8_t& p : frame.pixels)
            p = in.next() & pixelMask;
        a.frames.push_back(std::move(frame));
    }
    return a;
}

// The RGB each pixel of a frame is shown in.
std::vector<std::uint8_t> shownRgb(const model::Animation& a, const model::Frame& frame) {
    const model::Palette palette = model::displayPalette(a, frame);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.pixels.size() * 3);
    for (std::uint8_t p : frame.pixels)
        rgb.insert(rgb.end(), &palette[3 * p], &palette[3 * p] + 3);
    return rgb;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
              std::size_t length) {
    put32(out, static_cast<std::uint32_t>(length));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    put32(out,
          static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(4 + length))));
}

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One APNG frame's rectangle as a plain PNG, decoded by libpng to RGB.
std::vector<std::uint8_t> decodeRectangle(std::uint32_t width, std::uint32_t height,
                                          std::uint8_t colourType,
                                          const std::vector<std::uint8_t>& plte,
                                          const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> png(kSignature, kSignature + 8);
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
    putChunk(png, "IHDR", ihdr.data(), ihdr.size());
    if (!plte.empty())
        putChunk(png, "PLTE", plte.data(), plte.size());
    putChunk(png, "IDAT", data.data(), data.size());
    putChunk(png, "IEND", nullptr, 0);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        std::abort();
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        std::abort();
    return rgb;
}

struct ApngShown {
    std::vector<std::uint8_t> canvas;  // RGB after the frame
    containers::ApngDelay delay;
};

// Walks the chunks of an APNG, checking their CRCs, the sequence numbers
// and that every rectangle lies on the canvas; composes each frame.
std::vector<ApngShown> readApng(const std::vector<std::uint8_t>& bytes, const model::Animation& a) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        std::abort();
    std::uint32_t width = 0, height = 0, declaredFrames = 0, sequence = 0;
    std::uint8_t colourType = 0;
    std::vector<std::uint8_t> plte;
    struct Rectangle {
        std::uint32_t width, height, x, y;
        containers::ApngDelay delay;
        std::vector<std::uint8_t> data;
    };
    std::vector<Rectangle> rectangles;
    bool ended = false;
    std::size_t at = 8;
    while (at < bytes.size()) {
        if (ended || bytes.size() - at < 12)
            std::abort();
        const std::uint32_t length = be32(&bytes[at]);
        if (bytes.size() - at - 12 < length)
            std::abort();
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const std::uint8_t* d = &bytes[at + 8];
        if (crc32(0, &bytes[at + 4], 4 + length) != be32(d + length))
            std::abort();
        if (type == "IHDR") {
            width = be32(d);
            height = be32(d + 4);
            colourType = d[9];
            if (d[8] != 8 || (colourType != 2 && colourType != 3) || d[12] != 0)
                std::abort();
        } else if (type == "acTL") {
            declaredFrames = be32(d);
            if (be32(d + 4) != 0)  // loops for ever
                std::abort();
        } else if (type == "PLTE") {
            plte.assign(d, d + length);
        } else if (type == "fcTL") {
            if (length != 26 || be32(d) != sequence++ || d[24] != 0 || d[25] != 0)
                std::abort();
            rectangles.push_back({be32(d + 4),
                                  be32(d + 8),
                                  be32(d + 12),
                                  be32(d + 16),
                                  {static_cast<std::uint16_t>(d[20] << 8 | d[21]),
                                   static_cast<std::uint16_t>(d[22] << 8 | d[23])},
                                  {}});
            const Rectangle& r = rectangles.back();
            if (r.width < 1 || r.height < 1 || r.x > width || r.width > width - r.x ||
                r.y > height || r.height > height - r.y)
                std::abort();
            // The first frame is the default picture and covers it all.
            if (rectangles.size() == 1 && (r.width != width || r.height != height))
                std::abort();
        } else if (type == "IDAT" || type == "fdAT") {
            if (rectangles.empty() || (type == "IDAT") != (rectangles.size() == 1))
                std::abort();
            const std::size_t skip = type == "fdAT" ? 4 : 0;
            if (skip && (length < 4 || be32(d) != sequence++))
                std::abort();
            rectangles.back().data.insert(rectangles.back().data.end(), d + skip, d + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended || width != static_cast<std::uint32_t>(a.width) ||
        height != static_cast<std::uint32_t>(a.height) || declaredFrames != rectangles.size() ||
        (colourType == 3) == plte.empty())
        std::abort();
    std::vector<ApngShown> shown;
    std::vector<std::uint8_t> canvas(std::size_t{width} * height * 3);
    for (const Rectangle& r : rectangles) {
        const std::vector<std::uint8_t> rgb =
            decodeRectangle(r.width, r.height, colourType, plte, r.data);
        for (std::uint32_t y = 0; y < r.height; ++y)
            std::memcpy(&canvas[((r.y + y) * std::size_t{width} + r.x) * 3],
                        &rgb[y * std::size_t{r.width} * 3], std::size_t{r.width} * 3);
        shown.push_back({canvas, r.delay});
    }
    return shown;
}

void checkApng(const model::Animation& a) {
    containers::BufferSink sink;
    std::string error;
    if (!containers::writeApng(a, sink, error) || !error.empty())
        std::abort();
    const std::vector<ApngShown> shown = readApng(sink.bytes(), a);
    if (shown.size() != a.frames.size())
        std::abort();
    for (std::size_t f = 0; f < shown.size(); ++f)
        if (shown[f].canvas != shownRgb(a, a.frames[f]) ||
            shown[f].delay != containers::apngDelay(a.delayUnit, a.frames[f].delay))
            std::abort();
}

void checkWebp(const model::Animation& a) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!containers::encodeAnimatedWebp(a, bytes, error) || !error.empty())
        std::abort();
    const std::vector<std::int64_t> times = containers::webpTimeline(a);
    if (times.size() != a.frames.size() + 1)
        std::abort();

    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        std::abort();
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        std::abort();
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(decoder, &info) ||
        info.canvas_width != static_cast<std::uint32_t>(a.width) ||
        info.canvas_height != static_cast<std::uint32_t>(a.height))
        std::abort();
    // Where every frame shows the same picture the encoder writes a still
    // one, which the demuxer reports as played once and for no set time:
    // shown for ever all the same.
    const bool still = info.frame_count == 1 && info.loop_count == 1;
    if (info.loop_count != 0 && !still)
        std::abort();
    // Frames may be merged, so each of the animation's frames is looked for
    // in the decoded frame shown at its start time.
    std::size_t f = 0;
    int end = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        const int start = end;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &end) || (!still && end <= start))
            std::abort();
        const std::int64_t shownUntil = still ? times.back() : end;
        for (; f < a.frames.size() && times[f] < shownUntil; ++f) {
            if (times[f] < start)
                std::abort();
            const std::vector<std::uint8_t> rgb = shownRgb(a, a.frames[f]);
            for (std::size_t i = 0; i < a.frames[f].pixels.size(); ++i)
                if (std::memcmp(&pixels[4 * i], &rgb[3 * i], 3) != 0 || pixels[4 * i + 3] != 255)
                    std::abort();
        }
    }
    WebPAnimDecoderDelete(decoder);
    if (f != a.frames.size() || (!still && end != times.back()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const model::Animation a = makeAnimation(std::span<const std::uint8_t>(data, size));
    if (!model::checkAnimation(a).empty())
        std::abort();
    checkApng(a);
    checkWebp(a);
    return 0;
}

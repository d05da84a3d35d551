#include "tools/flitool/formats/export_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/cli/progress.h"
#include "tools/flitool/containers/apng_writer.h"
#include "tools/flitool/containers/webp_writer.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/frame_source.h"
#include "tools/flitool/formats/png_write.h"

namespace flitool {

namespace {

constexpr const char* kCommand = "flitool export";

class OutputSink final : public containers::ByteSink {
  public:
    explicit OutputSink(OutputFile& output) : output_(output) {}
    bool write(std::span<const std::uint8_t> bytes, std::string& error) override {
        return output_.write(bytes, error);
    }

  private:
    OutputFile& output_;
};

// Each pixel repeated `scale` times across and down.
std::vector<std::uint8_t> enlarged(const std::vector<std::uint8_t>& pixels, int width, int scale) {
    if (scale == 1)
        return pixels;
    const auto w = static_cast<std::size_t>(width);
    const auto s = static_cast<std::size_t>(scale);
    const std::size_t height = pixels.size() / w;
    std::vector<std::uint8_t> out(pixels.size() * s * s);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = out.data() + y * s * w * s;
        for (std::size_t x = 0; x < w; ++x)
            std::fill_n(row + x * s, s, pixels[y * w + x]);
        for (std::size_t k = 1; k < s; ++k)
            std::copy_n(row, w * s, row + k * w * s);
    }
    return out;
}

}  // namespace

std::optional<ExportFormat> exportFormatNamed(const std::string& name) {
    if (name == "png")
        return ExportFormat::Png;
    if (name == "gif")
        return ExportFormat::Gif;
    if (name == "webp")
        return ExportFormat::Webp;
    if (name == "apng")
        return ExportFormat::Apng;
    return std::nullopt;
}

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::optional<ExportFormat> exportFormatOfName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext.empty() ? std::nullopt : exportFormatNamed(ext);
}

std::optional<FrameRange> parseFrameRange(const std::string& text) {
    constexpr long kMostFrames = 1L << 20;
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        const auto n = parseCount(text, 1, kMostFrames);
        if (!n)
            return std::nullopt;
        return FrameRange{static_cast<std::size_t>(*n), static_cast<std::size_t>(*n)};
    }
    const std::string from = text.substr(0, dash);
    const std::string to = text.substr(dash + 1);
    if (from.empty() && to.empty())
        return std::nullopt;
    FrameRange range;
    if (!from.empty()) {
        const auto n = parseCount(from, 1, kMostFrames);
        if (!n)
            return std::nullopt;
        range.first = static_cast<std::size_t>(*n);
    }
    if (!to.empty()) {
        const auto n = parseCount(to, 1, kMostFrames);
        if (!n)
            return std::nullopt;
        range.last = static_cast<std::size_t>(*n);
    }
    return range;
}

namespace {

bool isFramePictureName(const std::string& name) {
    return name.size() > 10 && name.starts_with("frame-") && name.ends_with(".png");
}

// Refuses a folder that holds frame pictures this run will not write, as
// they would pass for frames of this file; --force removes them first.
// Other files are never touched.
int prepareFolder(const ExportRequest& request, const std::vector<std::string>& names) {
    std::error_code ec;
    if (!std::filesystem::is_directory(request.out, ec))
        return kExitOk;
    std::vector<std::filesystem::path> foreign;
    for (const auto& entry : std::filesystem::directory_iterator(request.out, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isFramePictureName(name))
            continue;
        if (request.force || std::find(names.begin(), names.end(), name) == names.end())
            foreign.push_back(entry.path());
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, request.out.c_str(), ec.message().c_str());
        return kExitUnusable;
    }
    if (!request.force) {
        if (foreign.empty())
            return kExitOk;
        return badArguments(kCommand, request.out + " holds pictures of another export (" +
                                          foreign.front().filename().string() +
                                          "); --force removes the frame-*.png files there first");
    }
    for (const auto& old : foreign) {
        if (std::filesystem::is_directory(std::filesystem::symlink_status(old, ec)))
            continue;
        if (!std::filesystem::remove(old, ec) && ec) {
            std::fprintf(stderr, "%s: %s: cannot be removed: %s\n", kCommand, old.c_str(),
                         ec.message().c_str());
            return kExitUnusable;
        }
    }
    return kExitOk;
}

// The picture with square pixels: rows (or columns) repeated, each output
// line taking the source line nearest its middle, so 320x200 of pixels 5
// wide to 6 tall becomes 320x240.
struct SquareShape {
    int width = 0;
    int height = 0;
};

SquareShape squareShape(int width, int height, model::PixelAspect aspect) {
    if (aspect.width < aspect.height)
        return {width, static_cast<int>(
                           (std::uint64_t{static_cast<std::uint32_t>(height)} * aspect.height +
                            aspect.width / 2) /
                           aspect.width)};
    return {static_cast<int>((std::uint64_t{static_cast<std::uint32_t>(width)} * aspect.width +
                              aspect.height / 2) /
                             aspect.height),
            height};
}

std::vector<std::uint8_t> squared(const std::vector<std::uint8_t>& pixels, int width, int height,
                                  SquareShape to) {
    if (to.width == width && to.height == height)
        return pixels;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(to.width) *
                                  static_cast<std::size_t>(to.height));
    for (int y = 0; y < to.height; ++y) {
        const auto sy = static_cast<std::size_t>((2L * y + 1) * height / (2L * to.height));
        for (int x = 0; x < to.width; ++x) {
            const auto sx = static_cast<std::size_t>((2L * x + 1) * width / (2L * to.width));
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(to.width) +
                static_cast<std::size_t>(x)] = pixels[sy * static_cast<std::size_t>(width) + sx];
        }
    }
    return out;
}

// Frames first to last of a source as an export writes them, decoded anew
// on every pass, so that a writer holds only the frames it works on.
class ExportFeed final : public containers::FrameFeed {
  public:
    ExportFeed(FrameSource& source, std::size_t first, std::size_t last, SquareShape shape,
               int scale)
        : source_(source), first_(first), last_(last), shape_(shape), scale_(scale) {}

    bool next(model::Frame& frame) override {
        for (; at_ < first_; ++at_)
            if (!source_.next(frame))
                return false;
        if (at_ > last_ || !source_.next(frame))
            return false;
        ++at_;
        const model::Animation& header = source_.header();
        frame.pixels = enlarged(squared(frame.pixels, header.width, header.height, shape_),
                                shape_.width, scale_);
        return true;
    }
    void rewind() override {
        source_.rewind();
        at_ = 1;
    }

  private:
    FrameSource& source_;
    std::size_t first_;
    std::size_t last_;
    SquareShape shape_;
    int scale_;
    std::size_t at_ = 1;
};

}  // namespace

int exportFromSource(const ExportRequest& request) {
    auto source = FrameSource::open(request.path, kCommand);
    if (!source)
        return kExitUnusable;
    const model::Animation& header = source->header();
    const int scale = request.scale;
    const SquareShape shape = request.squarePixels
                                  ? squareShape(header.width, header.height, header.aspect)
                                  : SquareShape{header.width, header.height};
    const model::PixelAspect aspect = request.squarePixels ? model::PixelAspect{} : header.aspect;
    if (long{shape.width} * scale > 65535 || long{shape.height} * scale > 65535) {
        std::fprintf(stderr, "%s: %s: %dx%d enlarged %d times is over 65535 pixels a side\n",
                     kCommand, request.path.c_str(), shape.width, shape.height, scale);
        return kExitBadArguments;
    }
    const std::size_t shown = source->framesShown();
    if (shown == 0) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, request.path.c_str(),
                     source->stop() ? source->stop()->c_str() : "the frame count is 0");
        return kExitUnusable;
    }
    // Frames the header promises but the walk did not reach are still in
    // range: the export writes those before the stop and fails.
    const std::size_t count = std::max(shown, source->framesPromised());
    FrameRange range = request.frames.value_or(FrameRange{});
    if (range.last == 0)
        range.last = count;
    if (range.first > range.last || range.last > count)
        return badArguments(kCommand, "--frames takes frames within 1-" + std::to_string(count) +
                                          " of " + request.path);
    const std::size_t last = std::min(range.last, shown);
    // Named by the frames stored, as ever, so names keep their width.
    const int largest = static_cast<int>(std::max(source->framesStored(), count));

    std::string error;
    model::Frame frame;
    if (request.format == ExportFormat::Png) {
        std::vector<std::string> names;
        std::vector<int> numbers;
        for (std::size_t n = range.first; n <= last; ++n) {
            numbers.push_back(static_cast<int>(n));
            names.push_back(
                std::filesystem::path(exportFrameName(request.out, static_cast<int>(n), largest))
                    .filename()
                    .string());
        }
        if (exportFrameIsInput(request.out, numbers, request.path))
            return kExitBadArguments;
        if (const int status = prepareFolder(request, names); status != kExitOk)
            return status;
        std::error_code ec;
        std::filesystem::create_directories(request.out, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s: %s\n", kCommand, request.out.c_str(),
                         ec.message().c_str());
            return kExitUnusable;
        }
        Progress progress(kCommand, last, progressShown(last));
        for (std::size_t n = 1; n <= last && source->next(frame); ++n) {
            if (n < range.first)
                continue;
            const std::string out = exportFrameName(request.out, static_cast<int>(n), largest);
            frame.pixels = squared(frame.pixels, header.width, header.height, shape);
            const bool six = header.levels == model::PaletteLevels::Dac6;
            const bool written =
                six ? writeIndexedPng(out, frame.pixels, shape.width, shape.height, frame.palette,
                                      scale, error, aspect)
                    : writeIndexedPng8(out, frame.pixels, shape.width, shape.height, frame.palette,
                                       scale, error, aspect);
            if (!written) {
                progress.clear();
                std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kCommand, out.c_str(),
                             error.c_str());
                return kExitUnusable;
            }
            printDetail(kCommand, "wrote " + out);
            progress.update(n);
        }
        progress.clear();
    } else {
        model::Animation animation = header;
        animation.width = shape.width * scale;
        animation.height = shape.height * scale;
        animation.aspect = aspect;
        ExportFeed feed(*source, range.first, last, shape, scale);
        const std::size_t taken = last - range.first + 1;
        // An APNG takes its frames as they come; WebP's encoder holds them all.
        if (request.format == ExportFormat::Webp) {
            animation.frames.reserve(taken);
            feed.rewind();
            while (feed.next(frame))
                animation.frames.push_back(frame);
        }
        OutputFile output;
        if (!output.open(request.out, error)) {
            std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kCommand, request.out.c_str(),
                         error.c_str());
            return kExitUnusable;
        }
        OutputSink sink(output);
        const bool written = request.format == ExportFormat::Webp
                                 ? containers::writeAnimatedWebp(animation, sink, error)
                                 : containers::writeApng(animation, taken, feed, sink, error);
        if (!written || !output.commit(error)) {
            std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kCommand, request.out.c_str(),
                         error.c_str());
            return kExitUnusable;
        }
    }
    // A walk that stops, even at the ring frame, stops the player too.
    if (last < range.last || source->stop()) {
        std::fprintf(stderr, "%s: %s: %s; wrote the %s before it\n", kCommand, request.path.c_str(),
                     source->stop() ? source->stop()->c_str() : "frames are missing",
                     countOf(last >= range.first ? last + 1 - range.first : 0, "frame").c_str());
        return kExitUnusable;
    }
    return kExitOk;
}

}  // namespace flitool

/*
 * Names the export formats and writes the animated ones, WebP and APNG. exportAnimated pulls the
 * shown frames from a FrameSource, enlarges them and gathers them all in one in-memory animation.
 * Only then is the output opened; the chosen container writer sends its bytes through OutputSink,
 * and a commit finishes the file.
 */
#include "tools/flitool/export_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "tools/flitool/containers/apng_writer.h"
#include "tools/flitool/containers/webp_writer.h"
#include "tools/flitool/fli_args.h"
#include "tools/flitool/frame_source.h"
#include "tools/flitool/output_file.h"

namespace flitool {

namespace {

constexpr const char* kCommand = "flitool export";

// Holds only a reference, so the OutputFile must outlive the sink.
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
    // The height follows from the buffer: 64000 pixels at width 320 make 200 rows. The width must
    // not be 0.
    const std::size_t height = pixels.size() / w;
    std::vector<std::uint8_t> out(pixels.size() * s * s);
    for (std::size_t y = 0; y < height; ++y) {
        // Source row y starts at output row y * s, each w * s wide: with w 320, s 2 and y 3 that
        // is row 6, offset 3840.
        std::uint8_t* row = out.data() + y * s * w * s;
        for (std::size_t x = 0; x < w; ++x)
            std::fill_n(row + x * s, s, pixels[y * w + x]);
        // The first output row is complete by now; the s - 1 rows below it are copies.
        for (std::size_t k = 1; k < s; ++k)
            std::copy_n(row, w * s, row + k * w * s);
    }
    return out;
}

}  // namespace

// The match is exact, so "PNG" gives nothing; exportFormatOfName lower-cases first.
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
    // "Clip.GIF" ends up as "gif". A name such as ".png" has no extension to the library and gives
    // an empty string.
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // Taken as unsigned char because tolower is undefined for negative values other than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::optional<ExportFormat> exportFormatOfName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext.empty() ? std::nullopt : exportFormatNamed(ext);
}

// Every format but Webp takes the APNG branch, so a caller must keep Png and Gif away.
int exportAnimated(const std::string& path, const std::string& out, ExportFormat format,
                   int scale) {
    auto source = FrameSource::open(path, kCommand);
    if (!source)
        return kExitUnusable;
    const std::size_t shown = source->framesShown();
    if (shown == 0) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(),
                     source->stop() ? source->stop()->c_str() : "the frame count is 0");
        return kExitUnusable;
    }
    // A copy, so that scaling its size leaves the source's header at the original width, which
    // enlarged() needs below.
    model::Animation animation = source->header();
    animation.width *= scale;
    animation.height *= scale;
    animation.frames.reserve(shown);
    model::Frame frame;
    for (std::size_t n = 0; n < shown && source->next(frame); ++n) {
        frame.pixels = enlarged(frame.pixels, source->header().width, scale);
        animation.frames.push_back(frame);
    }

    std::string error;
    OutputFile output;
    if (!output.open(out, error)) {
        std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kCommand, out.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    OutputSink sink(output);
    const bool written = format == ExportFormat::Webp
                             ? containers::writeAnimatedWebp(animation, sink, error)
                             : containers::writeApng(animation, sink, error);
    // The commit is reached only when the writer succeeded; either failure leaves its reason in
    // `error`.
    if (!written || !output.commit(error)) {
        std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kCommand, out.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    // A file cut short still yields a committed output of the frames before the stop, but the exit
    // status reports it.
    if (shown < source->framesPromised()) {
        std::fprintf(stderr, "%s: %s: %s; wrote the %s before it\n", kCommand, path.c_str(),
                     source->stop() ? source->stop()->c_str() : "frames are missing",
                     countOf(shown, "frame").c_str());
        return kExitUnusable;
    }
    return kExitOk;
}

}  // namespace flitool

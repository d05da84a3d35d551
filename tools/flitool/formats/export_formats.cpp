/*
 * Exports the frames of an animation as numbered PNG files or as one GIF, WebP or APNG, and parses
 * the format names and frame ranges this needs. exportFromSource() settles size and range before
 * it makes a writer, then streams the frames to it one at a time; a writer that wants a first pass
 * gets them twice, with the source rewound in between. For PNGs the output folder is checked, and
 * with --force cleared of old frame pictures, before any is written. A source that stops early
 * still yields the frames before the stop.
 */
#include "tools/flitool/formats/export_formats.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/progress.h"
#include "tools/flitool/files/input_bytes.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/export_writers.h"
#include "tools/flitool/formats/frame_source.h"

namespace flitool {

namespace {

constexpr const char* kCommand = "flitool export";

}  // namespace

// The match is exact and in lower case; exportFormatOfName() lowers the extension before it asks.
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

// The dot is dropped: "out/A.GIF" gives "gif". A path without an extension gives an empty string.
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // std::tolower() is undefined for most negative values, which a plain char can hold, hence the
    // unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::optional<ExportFormat> exportFormatOfName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext.empty() ? std::nullopt : exportFormatNamed(ext);
}

// Takes `N`, `A-B`, `A-` and `-B`. A missing end keeps FrameRange's default. The order of the ends
// is not checked here: `9-5` is parsed, and exportFromSource(), which knows the frame count,
// refuses it.
std::optional<FrameRange> parseFrameRange(const std::string& text) {
    constexpr long kMostFrames = 1L << 20;
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        const auto n = parseCount(text, 1, kMostFrames);
        if (!n)
            return std::nullopt;
        return FrameRange{static_cast<std::size_t>(*n), static_cast<std::size_t>(*n)};
    }
    // Split at the first dash, so `1-2-3` leaves `2-3` as its second part, which parseCount()
    // refuses because of the dash.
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

std::string exportFrameName(const std::string& dir, int number, int largest) {
    // Padded to the width of the largest number, so that the names sort in
    // frame order; never fewer than 4 digits.
    const int digits = std::max<int>(4, static_cast<int>(std::to_string(largest).size()));
    // With `largest` 12000, frame 7 becomes frame-00007.png. A 32-bit int has at most 10 digits,
    // so the name fits the buffer.
    char name[48];
    std::snprintf(name, sizeof name, "frame-%0*d.png", digits, number);
    return (std::filesystem::path(dir) / name).string();
}

namespace {

// Says so and returns true when one of the frame names in DIR is the input
// itself, which export would otherwise replace.
bool exportFrameIsInput(const std::string& dir, const std::vector<int>& numbers,
                        const std::string& input) {
    const int largest = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
    for (int number : numbers) {
        const std::string out = exportFrameName(dir, number, largest);
        if (outputIsAnInput(out, {input}, kCommand))
            return true;
    }
    return false;
}

// More than 10 characters means that something stands between `frame-` and `.png`. It need not be
// digits, so frame-old.png counts too.
bool isFramePictureName(const std::string& name) {
    return name.size() > 10 && name.starts_with("frame-") && name.ends_with(".png");
}

// Refuses a folder that holds frame pictures this run will not write, as
// they would pass for frames of this file; --force removes them first.
// Other files are never touched.
int prepareFolder(const ExportRequest& request, const std::vector<std::string>& names) {
    std::error_code ec;
    // A folder that does not exist yet is no obstacle: exportWriter() creates it afterwards.
    if (!std::filesystem::is_directory(request.out, ec))
        return kExitOk;
    // Collected first and removed after the walk, as it is unspecified whether a directory
    // iterator notices files removed while it runs.
    std::vector<std::filesystem::path> foreign;
    for (const auto& entry : std::filesystem::directory_iterator(request.out, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isFramePictureName(name))
            continue;
        // With --force each frame picture is listed, also those whose names this run will write;
        // without it, only the ones it will not write.
        if (request.force || std::find(names.begin(), names.end(), name) == names.end())
            foreign.push_back(entry.path());
    }
    // Set when the folder cannot be opened, in which case the loop ran over nothing.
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
        // symlink_status() looks at the entry itself, so a link to a folder is removed as a link,
        // while a real folder is left alone.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(old, ec)))
            continue;
        // remove() returns false without an error when the file is already gone, which is no
        // failure here.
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

// Only the side that has to grow is changed, so no source line is lost, and the result is rounded
// to the nearest: 200 rows at 5:6 give (200 * 6 + 2) / 5 = 240. Equal parts leave the size as it
// is. Both parts of the aspect must be above 0, as either can be the divisor.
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
        // Maps the middle of row y, y + 1/2, in whole numbers. From 200 rows to 240, output rows 2
        // and 3 give 1000 / 480 and 1400 / 480, both source row 2; the last, 239, gives 95800 /
        // 480 = 199, so the index stays inside the picture.
        const auto sy = static_cast<std::size_t>((2L * y + 1) * height / (2L * to.height));
        for (int x = 0; x < to.width; ++x) {
            const auto sx = static_cast<std::size_t>((2L * x + 1) * width / (2L * to.width));
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(to.width) +
                static_cast<std::size_t>(x)] = pixels[sy * static_cast<std::size_t>(width) + sx];
        }
    }
    return out;
}

}  // namespace

namespace {

// The writer of the format asked for; for PNGs, once the folder is ready.
std::unique_ptr<AnimationWriter> exportWriter(const ExportRequest& request, FrameRange range,
                                              std::size_t last, int largest, int& status) {
    // Where this function itself returns nullptr, it has set `status` to the exit status that
    // exportFromSource() then returns.
    status = kExitOk;
    switch (request.format) {
        case ExportFormat::Gif:
            return makeGifWriter(request.out, request.scale);
        case ExportFormat::Webp:
            return makeWebpWriter(request.out, request.scale);
        case ExportFormat::Apng:
            return makeApngWriter(request.out, request.scale);
        case ExportFormat::Png:
            break;
    }
    std::vector<std::string> names;
    std::vector<int> numbers;
    // Runs zero times when the source stops before the range begins, as `last` is then below
    // `range.first`.
    for (std::size_t n = range.first; n <= last; ++n) {
        numbers.push_back(static_cast<int>(n));
        // Only the file name is kept, since prepareFolder() compares it with the bare names of the
        // folder's entries.
        names.push_back(
            std::filesystem::path(exportFrameName(request.out, static_cast<int>(n), largest))
                .filename()
                .string());
    }
    // Comes before prepareFolder(), because removals under --force cannot be undone.
    if (exportFrameIsInput(request.out, numbers, request.path)) {
        status = kExitBadArguments;
        return nullptr;
    }
    status = prepareFolder(request, names);
    if (status != kExitOk)
        return nullptr;
    std::error_code ec;
    std::filesystem::create_directories(request.out, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, request.out.c_str(), ec.message().c_str());
        status = kExitUnusable;
        return nullptr;
    }
    return makePngFramesWriter(request.out, range.first, largest, request.scale, kCommand);
}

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
    // Checked on the shape after squaring, as that is what gets enlarged: a side of 320 fits 204
    // times (65280) but not 205 times (65600).
    if (long{shape.width} * scale > 65535 || long{shape.height} * scale > 65535) {
        std::fprintf(stderr, "%s: %s: %dx%d enlarged %d times is over 65535 pixels a side\n",
                     kCommand, request.path.c_str(), shape.width, shape.height, scale);
        return kExitBadArguments;
    }
    const bool gif = request.format == ExportFormat::Gif;
    if (gif && header.levels == model::PaletteLevels::Dac6 && source->declaredFrames() < 1) {
        std::fprintf(stderr, "%s: %s: frame count %ld leaves no frame to show\n", kCommand,
                     request.path.c_str(), source->declaredFrames());
        return kExitUnusable;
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
    // 0 stands for an open end, from `5-` or from no --frames at all.
    if (range.last == 0)
        range.last = count;
    if (range.first > range.last || range.last > count)
        return badArguments(kCommand, "--frames takes frames within 1-" + std::to_string(count) +
                                          " of " + request.path);
    // With 10 frames promised and 6 shown, `5-9` is accepted and `last` becomes 6. `8-9` is
    // accepted too, but leaves nothing to write and ends in the failure at the bottom.
    const std::size_t last = std::min(range.last, shown);
    // Named by the frames stored, as ever, so names keep their width.
    const int largest = static_cast<int>(std::max(source->framesStored(), count));

    int status = kExitOk;
    const auto writer = exportWriter(request, range, last, largest, status);
    if (!writer)
        return status;
    model::Animation shaped = header;
    shaped.width = shape.width;
    shaped.height = shape.height;
    // squared() has already worked the aspect into the pixels, so passing it on would have the
    // picture stretched a second time.
    if (request.squarePixels)
        shaped.aspect = {};
    // One buffer serves the whole run: the next frame overwrites it, so `take` must be done with
    // it when it returns.
    model::Frame frame;
    std::string error;
    // Frames `range.first` to `last` in the picture's shape, in order.
    const auto eachFrame = [&](auto&& take) {
        // next() gives the frames in order, so those before the range are read and passed over.
        for (std::size_t n = 1; n <= last && source->next(frame); ++n) {
            // Tested before the frame is used, so that once a change is noticed nothing more
            // reaches the writer.
            if (source->changed()) {
                error = request.path + ": " + kChangedWhileRead;
                return false;
            }
            if (n < range.first)
                continue;
            // Done in both passes, so that note() sees the same pixels add() gets later.
            if (request.squarePixels)
                frame.pixels = squared(frame.pixels, header.width, header.height, shape);
            if (!take(n))
                return false;
        }
        return true;
    };
    bool noted = true;
    if (writer->wantsFirstPass()) {
        noted = eachFrame([&](std::size_t) {
            writer->note(frame);
            return true;
        });
        // Without this the second walk would start where the first one ended.
        source->rewind();
    }
    Progress progress(kCommand, last, progressShown(last));
    // Each step runs only if the one before it succeeded: after a failed first pass begin() is not
    // called, and finish() comes only after the last add(). The failing step leaves its message in
    // `error`, with the file it concerns, so the print below adds only the command.
    const bool written = noted && writer->begin(shaped, error) && eachFrame([&](std::size_t n) {
                             if (!writer->add(frame, error))
                                 return false;
                             progress.update(n);
                             return true;
                         }) &&
                         writer->finish(error);
    progress.clear();
    if (!written) {
        std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
        return kExitUnusable;
    }
    // A walk that stops, even at the ring frame, stops the player too. A GIF
    // holds frames 1 to N only, and is whole once they are all in it.
    if (last < range.last || (source->stop() && !gif)) {
        // For `5-9` with 6 frames shown this reports 6 + 1 - 5 = 2 frames; the comparison keeps
        // the unsigned subtraction from wrapping when the range was not reached. If the walk stops
        // at frame 6 and `1-3` was asked for, the other formats also end here with their 3 frames
        // written, while a GIF returns kExitOk.
        std::fprintf(stderr, "%s: %s: %s; wrote the %s before it\n", kCommand, request.path.c_str(),
                     source->stop() ? source->stop()->c_str() : "frames are missing",
                     countOf(last >= range.first ? last + 1 - range.first : 0, "frame").c_str());
        return kExitUnusable;
    }
    return kExitOk;
}

}  // namespace flitool

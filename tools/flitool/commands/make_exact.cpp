#include <cstdio>
#include <optional>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/progress.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/commands/made_file.h"
#include "tools/flitool/commands/make_pictures.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/gif/flc_gif_input.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/palettes/colour_indexer.h"
#include "tools/flitool/pictures/png_reader.h"

namespace flitool {

namespace {

constexpr const char* kCommand = "flitool make";

// The pictures of the exact path, one frame each, or the frames of one GIF;
// a FLI's at 320x200 with 6-bit levels, a FLC's of the first picture's size
// with 8-bit levels.
class ExactPictures {
  public:
    ExactPictures(MadeFile& made, bool flc) : made_(made), flc_(flc) {}

    // The PNG's or GIF's bytes, read only up to the format's cap.
    std::optional<std::vector<std::uint8_t>> read(const std::string& path, ImageFormat& format,
                                                  std::string& error) const {
        return readPictureFile(path, flc_ ? kMaxGifFileBytes : kMaxPngFileBytes, format, error);
    }

    // Adds the frames of a GIF; their delays go into `delays`.
    int addGif(std::span<const std::uint8_t> bytes, const std::string& path,
               std::vector<std::uint16_t>& delays) {
        std::string error;
        int status = kExitOk;
        std::optional<Progress> progress;
        bool composed = false;
        if (flc_) {
            composed = composeGifAnySize(
                bytes,
                [&](const cinaro::FlcPicture& frame, std::uint16_t delayCs) {
                    if (status == kExitOk)
                        status = add(frame.pixels, frame.palette, frame.width, frame.height, path);
                    delays.push_back(delayCs);
                },
                error, made_.maxFrames());
        } else {
            composed = composeGif(
                bytes,
                [&](const Picture& frame, std::uint16_t delayCs) {
                    if (status == kExitOk)
                        status = add(frame.pixels, frame.palette, cinaro::kScreenWidth,
                                     cinaro::kScreenHeight, path);
                    delays.push_back(delayCs);
                    progress->update(delays.size());
                },
                error, made_.maxFrames(),
                [&](std::size_t count) {
                    progress.emplace(kCommand, count, progressShown(count));
                });
        }
        if (progress)
            progress->clear();
        if (!composed)
            return inputFailed(path, error);
        return status;
    }

    // Adds a PNG; `error` is kTooManyColours when its colours need the
    // quantizer.
    int addPng(std::span<const std::uint8_t> bytes, const std::string& path, std::string& error,
               std::string& warning) {
        if (!flc_) {
            if (!readPng(bytes, indexer_, picture_, error, &warning))
                return kExitUnusable;
            return add(picture_.pixels, picture_.palette, cinaro::kScreenWidth,
                       cinaro::kScreenHeight, path);
        }
        // A size that differs from the first picture's is refused from the
        // header, before the picture is decoded.
        if (const auto declared = pngDeclaredSize(bytes);
            made_.frames() > 0 && declared &&
            (declared->width != static_cast<unsigned long>(made_.width()) ||
             declared->height != static_cast<unsigned long>(made_.height())))
            return sizeFailed(declared->width, declared->height, path);
        cinaro::FlcPicture picture;
        if (!readPngAnySize(bytes, picture, error, &warning))
            return kExitUnusable;
        return add(picture.pixels, picture.palette, picture.width, picture.height, path);
    }

  private:
    // Every picture takes the size of the first.
    int add(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette, int width,
            int height, const std::string& path) {
        if (made_.frames() == 0)
            firstPath_ = path;
        else if (width != made_.width() || height != made_.height())
            return sizeFailed(static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                              path);
        return made_.add(pixels, palette, width, height, path);
    }

    int sizeFailed(unsigned long width, unsigned long height, const std::string& path) const {
        return sizeDiffers(path, width, height, firstPath_,
                           static_cast<unsigned long>(made_.width()),
                           static_cast<unsigned long>(made_.height()));
    }

    MadeFile& made_;
    bool flc_;
    ColourIndexer indexer_;
    Picture picture_;
    std::string firstPath_;
};

}  // namespace

int makeExact(const std::string& outPath, const std::vector<std::string>& inputs, bool flc,
              std::optional<long> delay, std::size_t maxBytes, const PictureMakeOptions& pictures) {
    MadeFile made(outPath, flc, maxBytes);
    // Each picture of a list is one frame: a list longer than the format
    // holds is refused from its count, before any picture is read (on a
    // large picture, encoding them first takes hours).
    if (inputs.size() > made.maxFrames())
        return made.tooManyFrames(inputs[made.maxFrames()]);
    ExactPictures exact(made, flc);
    long gifDelay = made.defaultDelay();
    // A FLC's pictures may be refused part way, for their size or the file's
    // cap, and say so at once: only a FLI's show a progress line.
    Progress progress(kCommand, inputs.size(), !flc && progressShown(inputs.size()));
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        const std::string& path = inputs[n];
        std::string error;
        ImageFormat format = ImageFormat::Unknown;
        const auto bytes = exact.read(path, format, error);
        if (!bytes) {
            progress.clear();
            return inputFailed(path, "cannot be read: " + error);
        }
        if (format == ImageFormat::Unknown) {
            progress.clear();
            return inputFailed(path, "is not a PNG, GIF or JPEG picture");
        }
        if (format == ImageFormat::Gif) {
            progress.clear();
            if (inputs.size() > 1)
                return badArguments(kCommand, path + ": a GIF must be the only input");
            std::vector<std::uint16_t> delays;
            if (const int status = exact.addGif(*bytes, path, delays))
                return status;
            gifDelay = flc ? gifDelayMs(delays) : gifDelayTicks(delays);
            continue;
        }
        std::string warning;
        const int status = exact.addPng(*bytes, path, error, warning);
        if (!warning.empty()) {
            progress.clear();
            std::fprintf(stderr, "%s: %s: warning: %s\n", kCommand, path.c_str(), warning.c_str());
        }
        if (status != kExitOk) {
            progress.clear();
            // The exact colours do not fit in one palette: the quantizer
            // makes the whole file instead.
            if (error == kTooManyColours) {
                PictureMakeOptions quantized = pictures;
                quantized.maxBytes = maxBytes;
                return makeFromPictures(outPath, inputs, quantized);
            }
            return error.empty() ? status : inputFailed(path, error);
        }
        printDetail(kCommand, path + ": frame " + std::to_string(made.frames()));
        progress.update(n + 1);
    }
    progress.clear();
    if (made.frames() == 0)
        return inputFailed(inputs.front(), "holds no frame");
    return made.finish(delay.value_or(gifDelay), false);
}

int makeFlc(const std::string& outPath, const std::vector<std::string>& inputs,
            std::optional<long> delayMs, std::size_t maxBytes, const PictureMakeOptions& pictures) {
    return makeExact(outPath, inputs, true, delayMs, maxBytes, pictures);
}

}  // namespace flitool

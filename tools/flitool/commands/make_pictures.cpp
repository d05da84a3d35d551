#include "tools/flitool/commands/make_pictures.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cinaro/fli/flc.h"
#include "tools/flitool/commands/made_file.h"
#include "tools/flitool/containers/gif/flc_gif_input.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/files/input_file.h"
#include "tools/flitool/pictures/fit.h"
#include "tools/flitool/pictures/jpeg_reader.h"
#include "tools/flitool/pictures/png_reader.h"
#include "tools/flitool/pictures/png_stream.h"
#include "tools/flitool/pictures/quantize.h"

namespace flitool {

namespace {

constexpr const char* kCommand = "flitool make";
constexpr long kDefaultTicks = 5;
constexpr long kDefaultDelayMs = 70;
// A picture file or one PNG of a stream: room for a truecolour picture of
// FLC's largest size.
constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

int inputFailed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), why.c_str());
    return kExitUnusable;
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The first bytes of a file, enough for a PNG's header.
std::vector<std::uint8_t> headOf(const std::string& path) {
    InputFile in;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (in.open(path, error))
        in.readMore(bytes, 32, error);
    return bytes;
}

bool pngHasAlpha(std::span<const std::uint8_t> bytes) {
    // IHDR's colour type, at offset 25: grey with alpha (4) or RGBA (6).
    return bytes.size() > 25 && (bytes[25] == 4 || bytes[25] == 6);
}

pictures::Picture fromFlcPicture(const cinaro::FlcPicture& frame) {
    pictures::Picture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgba.resize(frame.pixels.size() * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::uint8_t* entry = frame.palette.data() + 3 * frame.pixels[i];
        std::memcpy(picture.rgba.data() + 4 * i, entry, 3);
        picture.rgba[4 * i + 3] = 255;
    }
    pictures::IndexedPixels indexed;
    indexed.indices = frame.pixels;
    indexed.paletteRgba.resize(4 * 256);
    for (std::size_t e = 0; e < 256; ++e) {
        std::memcpy(indexed.paletteRgba.data() + 4 * e, frame.palette.data() + 3 * e, 3);
        indexed.paletteRgba[4 * e + 3] = 255;
    }
    picture.indexed = std::move(indexed);
    return picture;
}

// Gathers the pictures, each fitted to the frame as it arrives, so that
// memory holds frames and not the pictures they came from.
class Gatherer {
  public:
    Gatherer(const PictureMakeOptions& options, const MadeFile& made)
        : options_(options), made_(made) {
        if (!options.flc) {
            width_ = cinaro::kScreenWidth;
            height_ = cinaro::kScreenHeight;
        } else if (options.fit) {
            width_ = options.fit->first;
            height_ = options.fit->second;
        }
    }

    int add(pictures::Picture picture, const std::string& path) {
        if (frames_.size() >= made_.maxFrames())
            return made_.tooManyFrames(path);
        if (width_ == 0) {
            width_ = picture.width;
            height_ = picture.height;
            firstPath_ = path;
        }
        if (picture.width != width_ || picture.height != height_) {
            // A FLC keeps the pictures' own size unless told to fit them.
            if (options_.flc && !options_.fit)
                return inputFailed(path, "is " + sizeText(picture.width, picture.height) +
                                             " pixels, but " + firstPath_ + " is " +
                                             sizeText(width_, height_) +
                                             ": every picture must have the same size");
            pictures::FitTarget target;
            target.width = width_;
            target.height = height_;
            target.frameAspect = options_.flc ? model::PixelAspect{} : model::kFliPixelAspect;
            target.background = options_.background;
            picture = pictures::fitPicture(picture, target);
        }
        frames_.push_back(std::move(picture));
        printDetail(kCommand, path + ": frame " + std::to_string(frames_.size()));
        return kExitOk;
    }

    void addDelay(std::uint16_t delayCs) { delaysCs_.push_back(delayCs); }

    std::vector<pictures::Picture>& frames() { return frames_; }
    const std::vector<std::uint16_t>& delaysCs() const { return delaysCs_; }

  private:
    const PictureMakeOptions& options_;
    const MadeFile& made_;
    int width_ = 0;
    int height_ = 0;
    std::string firstPath_;
    std::vector<pictures::Picture> frames_;
    std::vector<std::uint16_t> delaysCs_;
};

int readStandardInput(Gatherer& gatherer) {
    pictures::PngStream stream(STDIN_FILENO, kMaxPictureBytes);
    std::vector<std::uint8_t> png;
    std::string error;
    for (;;) {
        const auto next = stream.next(png, error);
        if (next == pictures::PngStream::Next::End)
            break;
        const std::string name = "standard input, picture " + std::to_string(stream.count() + 1);
        if (next == pictures::PngStream::Next::Failed)
            return inputFailed(name, error);
        auto picture = pictures::decodePng(png, error);
        if (!picture)
            return inputFailed(name, error);
        if (const int status = gatherer.add(std::move(*picture), name))
            return status;
    }
    if (stream.count() == 0)
        return inputFailed("standard input", "holds no PNG picture");
    return kExitOk;
}

int readFile(const std::string& path, Gatherer& gatherer, std::size_t maxFrames) {
    std::string error;
    const auto bytes =
        readInputFile(path, kMaxPictureBytes, std::to_string(kMaxPictureBytes) + " bytes", error);
    if (!bytes)
        return inputFailed(path, "cannot be read: " + error);
    switch (sniffImageFormat(*bytes)) {
        case ImageFormat::Png: {
            auto picture = pictures::decodePng(*bytes, error);
            if (!picture)
                return inputFailed(path, "is not a readable PNG (" + error + ")");
            return gatherer.add(std::move(*picture), path);
        }
        case ImageFormat::Gif: {
            int status = kExitOk;
            const bool composed = composeGifAnySize(
                *bytes,
                [&](const cinaro::FlcPicture& frame, std::uint16_t delayCs) {
                    gatherer.addDelay(delayCs);
                    if (status == kExitOk)
                        status = gatherer.add(fromFlcPicture(frame), path);
                },
                error, maxFrames);
            if (!composed)
                return inputFailed(path, error);
            return status;
        }
        case ImageFormat::Unknown:
            break;
    }
    if (!pictures::looksLikeJpeg(*bytes))
        return inputFailed(path, "is not a PNG, GIF or JPEG picture");
    auto picture = pictures::readJpeg(*bytes, error);
    if (!picture)
        return inputFailed(path, error);
    return gatherer.add(std::move(*picture), path);
}

}  // namespace

bool picturesNeeded(const std::vector<std::string>& inputs, bool flc) {
    const bool several = inputs.size() > 1;
    for (const std::string& path : inputs) {
        if (path == "-")
            return true;
        const std::vector<std::uint8_t> head = headOf(path);
        switch (sniffImageFormat(head)) {
            case ImageFormat::Gif:
                if (several)
                    return true;
                break;
            case ImageFormat::Png: {
                if (pngHasAlpha(head))
                    return true;
                const auto size = pngDeclaredSize(head);
                if (!flc && size &&
                    (size->width != static_cast<unsigned long>(cinaro::kScreenWidth) ||
                     size->height != static_cast<unsigned long>(cinaro::kScreenHeight)))
                    return true;
                break;
            }
            case ImageFormat::Unknown:
                if (pictures::looksLikeJpeg(head))
                    return true;
                break;
        }
    }
    return false;
}

bool picturesAsked(const CommandLine& line) {
    return line.has("--fit") || line.has("--background");
}

bool pictureOptions(const CommandLine& line, bool flc, PictureMakeOptions& options,
                    const char* command) {
    options.flc = flc;
    if (line.has("--background")) {
        const auto colour = pictures::parseColour(line.value("--background"));
        if (!colour) {
            badArguments(command, "--background takes a colour as #rrggbb, not '" +
                                      line.value("--background") + "'");
            return false;
        }
        options.background = *colour;
    }
    if (line.has("--palette")) {
        const std::string& palette = line.value("--palette");
        if (palette != "one" && palette != "per-frame") {
            badArguments(command, "--palette takes one or per-frame, not '" + palette + "'");
            return false;
        }
        options.perFramePalette = palette == "per-frame";
    }
    if (line.has("--dither") && line.has("--no-dither")) {
        badArguments(command, "--dither and --no-dither cannot both be given");
        return false;
    }
    options.dither = line.has("--dither");
    if (line.has("--fit")) {
        const std::string& text = line.value("--fit");
        const auto x = text.find('x');
        const auto width = x == std::string::npos
                               ? std::nullopt
                               : parseCount(text.substr(0, x), 1, cinaro::kFlcMaxSide);
        const auto height = x == std::string::npos
                                ? std::nullopt
                                : parseCount(text.substr(x + 1), 1, cinaro::kFlcMaxSide);
        if (!width || !height) {
            badArguments(command, "--fit takes WIDTHxHEIGHT, each 1 to " +
                                      std::to_string(cinaro::kFlcMaxSide) + ", not '" + text + "'");
            return false;
        }
        if (!flc && (*width != cinaro::kScreenWidth || *height != cinaro::kScreenHeight)) {
            badArguments(command, "a FLI's frames are 320x200; --fit " + text + " needs a FLC");
            return false;
        }
        options.fit = std::pair<int, int>(static_cast<int>(*width), static_cast<int>(*height));
    }
    return true;
}

int makeFromPictures(const std::string& outPath, const std::vector<std::string>& inputs,
                     const PictureMakeOptions& options) {
    MadeFile made(outPath, options.flc, options.maxBytes);
    Gatherer gatherer(options, made);
    bool stdinRead = false;
    for (const std::string& path : inputs) {
        if (path == "-") {
            if (stdinRead)
                return badArguments(kCommand, "standard input can be read only once");
            stdinRead = true;
            if (const int status = readStandardInput(gatherer))
                return status;
            continue;
        }
        if (const int status = readFile(path, gatherer, made.maxFrames()))
            return status;
    }
    auto& frames = gatherer.frames();
    if (frames.empty())
        return inputFailed(inputs.front(), "holds no frame");

    pictures::QuantizeOptions quantize;
    quantize.levels = options.flc ? model::PaletteLevels::Full8 : model::PaletteLevels::Dac6;
    quantize.perFramePalette = options.perFramePalette;
    quantize.dither = options.dither;
    quantize.background = options.background;
    pictures::QuantizeResult result;
    std::string error;
    if (!pictures::quantizePictures(frames, quantize, result, error))
        return inputFailed(inputs.front(), error);
    const int width = frames.front().width;
    const int height = frames.front().height;
    frames.clear();
    frames.shrink_to_fit();

    long delay = options.flc ? kDefaultDelayMs : kDefaultTicks;
    if (options.flc && options.delayMs)
        delay = *options.delayMs;
    else if (!options.flc && options.ticks)
        delay = *options.ticks;
    else if (!gatherer.delaysCs().empty())
        delay = options.flc ? gifDelayMs(gatherer.delaysCs()) : gifDelayTicks(gatherer.delaysCs());
    for (pictures::IndexedFrame& frame : result.frames) {
        if (const int status = made.add(frame.pixels, frame.palette, width, height, inputs.front()))
            return status;
        frame.pixels = {};
    }
    return made.finish(delay, result.quantized);
}

}  // namespace flitool

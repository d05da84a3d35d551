/*
 * Builds a FLC in memory from a list of pictures or from the frames of one GIF, and writes it in a
 * single step at the end. Each decoded picture goes through the local `add`, which creates the
 * encoder at the first picture's size, holds later ones to that size, and stops when the frame or
 * byte limit is passed. A picture with too many colours ends this way of working, and the whole
 * list goes to makeFromPictures instead. Otherwise an input that fails leaves outPath untouched.
 */
#include <cstdio>
#include <optional>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/commands/make_pictures.h"
#include "tools/flitool/containers/fli/flc_encoder.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/containers/gif/flc_gif_input.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/pictures/png_reader.h"

namespace flitool {

namespace {

// Used when neither --delay-ms nor a GIF gives a speed; about 14 frames a second.
constexpr long kDefaultDelayMs = 70;

// Prints the message and returns the status, so that a caller can leave with one return statement.
int inputFailed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "flitool make: %s: %s\n", path.c_str(), why.c_str());
    return kExitUnusable;
}

int tooManyFrames(const std::string& path) {
    return inputFailed(path, "makes more than " + std::to_string(kMaxFlcFrames) + " frames");
}

// flitool reads FLC files of at most `maxBytes`; a larger one would be
// written only to be refused by every command.
int tooLarge(const std::string& outPath, std::size_t maxBytes) {
    std::fprintf(stderr,
                 "flitool make: %s: the FLC would be larger than %zu bytes, more than flitool "
                 "reads back; nothing was written\n",
                 outPath.c_str(), maxBytes);
    return kExitUnusable;
}

std::string sizeText(unsigned long width, unsigned long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// `inputs` must hold at least one path, because the message for an empty result uses
// inputs.front(). A list that is too long is reported by its first path over the limit, which is
// inputs[kMaxFlcFrames].
int makeFlc(const std::string& outPath, const std::vector<std::string>& inputs,
            std::optional<long> delayMs, std::size_t maxBytes, const PictureMakeOptions& pictures) {
    // Each picture of a list is one frame: a list longer than a FLC holds is
    // refused from its count, before any picture is read (on a large
    // picture, encoding them first takes hours).
    if (inputs.size() > kMaxFlcFrames)
        return tooManyFrames(inputs[kMaxFlcFrames]);
    // The size is not known until a picture has been decoded, so the encoder starts empty. Later
    // checks read that emptiness as "no picture yet".
    std::optional<FlcEncoder> encoder;
    long gifDelay = kDefaultDelayMs;
    std::string firstPath;
    // Every picture takes the size of the first.
    auto sizeFailed = [&](unsigned long width, unsigned long height, const std::string& path) {
        // Reads the encoder's size, so it may be called only once the encoder exists; both callers
        // see to that.
        return inputFailed(path, "is " + sizeText(width, height) + " pixels, but " + firstPath +
                                     " is " + sizeText(encoder->width(), encoder->height()) +
                                     ": every picture must have the same size");
    };
    // Returns kExitOk to go on, or the status to leave with after the message has been printed.
    auto add = [&](const cinaro::FlcPicture& picture, const std::string& path) -> int {
        if (!encoder) {
            encoder.emplace(picture.width, picture.height);
            firstPath = path;
        }
        if (picture.width != encoder->width() || picture.height != encoder->height())
            return sizeFailed(picture.width, picture.height, path);
        if (!encoder->addFrame(picture))
            return tooManyFrames(path);
        // Checked after each frame, so an input that grows too large stops there and not after the
        // remaining pictures have been encoded.
        if (encoder->size() > maxBytes)
            return tooLarge(outPath, maxBytes);
        return kExitOk;
    };

    for (const std::string& path : inputs) {
        std::string error;
        ImageFormat format = ImageFormat::Unknown;
        // The format is known only after reading, so the GIF size limit applies to every kind of
        // picture.
        const auto bytes = readPictureFile(path, kMaxGifFileBytes, format, error);
        if (!bytes)
            return inputFailed(path, "cannot be read: " + error);
        if (format == ImageFormat::Unknown)
            return inputFailed(path, "is not a PNG, GIF or JPEG picture");
        if (format == ImageFormat::Gif) {
            if (inputs.size() > 1) {
                return badArguments("flitool make", path + ": a GIF must be the only input");
            }
            std::vector<std::uint16_t> delays;
            int status = kExitOk;
            // The callback returns nothing and so cannot stop the composer. The first failure is
            // kept in `status`, and the frames after it are no longer added.
            const bool composed = composeGifAnySize(
                *bytes,
                [&](const cinaro::FlcPicture& frame, std::uint16_t delayCs) {
                    if (status == kExitOk)
                        status = add(frame, path);
                    delays.push_back(delayCs);
                },
                error, kMaxFlcFrames);
            if (!composed)
                return inputFailed(path, error);
            if (status != kExitOk)
                return status;
            // The whole FLC gets one speed, so the GIF's separate delays are reduced to one value
            // here.
            gifDelay = gifDelayMs(delays);
            continue;
        }
        // A size that differs from the first picture's is refused from the
        // header, before the picture is decoded.
        if (const auto declared = pngDeclaredSize(*bytes);
            encoder && declared &&
            (declared->width != static_cast<unsigned long>(encoder->width()) ||
             declared->height != static_cast<unsigned long>(encoder->height())))
            return sizeFailed(declared->width, declared->height, path);
        cinaro::FlcPicture picture;
        std::string warning;
        if (!readPngAnySize(*bytes, picture, error, &warning)) {
            // The message text is what tells this case from other failures. If the third of five
            // pictures has too many colours, the two frames encoded so far are dropped and all
            // five paths are handed over.
            if (error == kTooManyColours)
                return makeFromPictures(outPath, inputs, pictures);
            return inputFailed(path, error);
        }
        if (!warning.empty())
            std::fprintf(stderr, "flitool make: %s: warning: %s\n", path.c_str(), warning.c_str());
        if (const int status = add(picture, path))
            return status;
        printDetail("flitool make", path + ": frame " + std::to_string(encoder->frameCount()));
    }
    // Reached without a frame when a GIF composed without error but delivered none.
    if (!encoder || encoder->frameCount() == 0)
        return inputFailed(inputs.front(), "holds no frame");

    // A delay given by the user wins over the GIF's, which in turn has replaced the default.
    const long ms = delayMs ? *delayMs : gifDelay;
    const std::vector<std::uint8_t> file = encoder->finish(static_cast<std::uint32_t>(ms));
    // `add` measured the encoder before finish; this measures the finished bytes, and must stay
    // ahead of the write so that a refused file is not written.
    if (file.size() > maxBytes)
        return tooLarge(outPath, maxBytes);
    std::string error;
    if (!writeFileAtomically(outPath, file, error)) {
        std::fprintf(stderr, "flitool make: %s: cannot be written: %s\n", outPath.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    printSummary(outPath + ": " + countOf(encoder->frameCount(), "frame") + " of " +
                 sizeText(static_cast<unsigned long>(encoder->width()),
                          static_cast<unsigned long>(encoder->height())) +
                 " at " + std::to_string(ms) + " ms, " + std::to_string(file.size()) + " bytes");
    return kExitOk;
}

}  // namespace flitool

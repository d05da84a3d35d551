/*
 * Builds one FLC file from PNG pictures, or from the frames of a single GIF. makeFlc() passes each
 * decoded picture through one shared step, the `add` lambda, which creates the encoder from the
 * first picture, holds later ones to its size and checks the growing file against the limit. The
 * output is written once, at the very end, so a failure before that leaves the output path as it
 * was. Failures are reported on standard error and handed back as the exit status.
 */
#include <cstdio>
#include <optional>

#include "tools/flitool/flc_commands.h"
#include "tools/flitool/flc_encoder.h"
#include "tools/flitool/flc_gif_input.h"
#include "tools/flitool/fli_args.h"
#include "tools/flitool/fli_file.h"
#include "tools/flitool/gif_file.h"
#include "tools/flitool/image_input.h"
#include "tools/flitool/output_file.h"

namespace flitool {

namespace {

// Applies to PNG input when no delay is given; a GIF brings its own delays, and a delay passed in
// by the caller overrides both.
constexpr long kDefaultDelayMs = 70;

int inputFailed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "flitool make: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

// flitool reads FLC files of at most `maxBytes`; a larger one would be
// written only to be refused by every command.
int tooLarge(const std::string& outPath, std::size_t maxBytes) {
    std::fprintf(stderr,
                 "flitool make: %s: the FLC would be larger than %zu bytes, more than flitool "
                 "reads back; nothing was written\n",
                 outPath.c_str(), maxBytes);
    return 1;
}

std::string sizeText(unsigned long width, unsigned long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

int makeFlc(const std::string& outPath, const std::vector<std::string>& inputs,
            std::optional<long> delayMs, std::size_t maxBytes) {
    // Empty until the first picture is added, as the encoder needs a size to start with. `inputs`
    // must hold at least one path, because the message for an empty result names inputs.front().
    std::optional<FlcEncoder> encoder;
    long gifDelay = kDefaultDelayMs;
    // Set together with the encoder; sizeFailed reads both, so it may be called only once a first
    // picture is in.
    std::string firstPath;
    // Every picture takes the size of the first.
    auto sizeFailed = [&](unsigned long width, unsigned long height, const std::string& path) {
        return inputFailed(path, "is " + sizeText(width, height) + " pixels, but " + firstPath +
                                     " is " + sizeText(encoder->width(), encoder->height()) +
                                     ": every picture must have the same size");
    };
    // Returns 0, or the status makeFlc() must return, with the reason already printed. The limit
    // is checked after each added frame, so a long list of PNGs is refused at the picture that
    // passes `maxBytes`, not after all have been encoded.
    auto add = [&](const cinaro::FlcPicture& picture, const std::string& path) -> int {
        if (!encoder) {
            encoder.emplace(picture.width, picture.height);
            firstPath = path;
        }
        if (picture.width != encoder->width() || picture.height != encoder->height())
            return sizeFailed(picture.width, picture.height, path);
        if (!encoder->addFrame(picture))
            return inputFailed(path,
                               "makes more than " + std::to_string(kMaxFlcFrames) + " frames");
        if (encoder->size() > maxBytes)
            return tooLarge(outPath, maxBytes);
        return 0;
    };

    for (const std::string& path : inputs) {
        std::string error;
        ImageFormat format = ImageFormat::Unknown;
        const auto bytes = readPictureFile(path, kMaxGifFileBytes, format, error);
        if (!bytes)
            return inputFailed(path, "cannot be read: " + error);
        if (format == ImageFormat::Unknown)
            return inputFailed(path, "is neither a PNG nor a GIF picture");
        if (format == ImageFormat::Gif) {
            // Holds wherever the GIF stands in the list; PNGs before it were only encoded in
            // memory, so nothing is left on disk.
            if (inputs.size() > 1) {
                std::fprintf(stderr, "flitool make: %s: a GIF must be the only input\n",
                             path.c_str());
                return kExitBadArguments;
            }
            std::vector<std::uint16_t> delays;
            int status = 0;
            const bool composed = composeGifAnySize(
                *bytes,
                [&](const cinaro::FlcPicture& frame, std::uint16_t delayCs) {
                    // The callback returns nothing, so composing runs on after a failure; `status`
                    // then keeps later frames out of the encoder and the message from being
                    // repeated.
                    if (status == 0)
                        status = add(frame, path);
                    delays.push_back(delayCs);
                },
                error, kMaxFlcFrames);
            if (!composed)
                return inputFailed(path, error);
            if (status != 0)
                return status;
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
        // Reached by the first PNG, by one whose declared size matches and by one whose header
        // gave no size; add compares the decoded size in any case.
        cinaro::FlcPicture picture;
        std::string warning;
        if (!readPngAnySize(*bytes, picture, error, &warning))
            return inputFailed(path, error);
        if (!warning.empty())
            std::fprintf(stderr, "flitool make: %s: warning: %s\n", path.c_str(), warning.c_str());
        if (const int status = add(picture, path))
            return status;
    }
    if (!encoder || encoder->frameCount() == 0)
        return inputFailed(inputs.front(), "holds no frame");

    // The caller must pass a delay that is not negative and fits 32 bits, as it is converted to
    // std::uint32_t below.
    const long ms = delayMs ? *delayMs : gifDelay;
    const std::vector<std::uint8_t> file = encoder->finish(static_cast<std::uint32_t>(ms));
    // add measured the encoder before finish(), so the finished bytes are measured again before
    // they are written.
    if (file.size() > maxBytes)
        return tooLarge(outPath, maxBytes);
    std::string error;
    if (!writeFileAtomically(outPath, file, error)) {
        std::fprintf(stderr, "flitool make: %s: cannot be written: %s\n", outPath.c_str(),
                     error.c_str());
        return 1;
    }
    std::printf("%s: %zu frames of %dx%d at %ld ms, %zu bytes\n", outPath.c_str(),
                encoder->frameCount(), encoder->width(), encoder->height(), ms, file.size());
    return 0;
}

}  // namespace flitool

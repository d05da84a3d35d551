/*
 * Collects frames for one FLI or FLC and has the format's writer make the file. The first frame
 * added fixes the size and starts the writer, later ones are handed on one by one, and finish sets
 * the speed, completes the file and prints the summary. The helpers print a reason and return the
 * exit status, so callers can return their result directly.
 */
#include "tools/flitool/commands/made_file.h"

#include <algorithm>
#include <cstdio>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/flc_encoder.h"

namespace flitool {

namespace {

constexpr const char* kCommand = "flitool make";

std::string sizeText(unsigned long width, unsigned long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

int inputFailed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), why.c_str());
    return kExitUnusable;
}

// A 640x480 picture after a 320x200 one gives "is 640x480 pixels, but first.png is 320x200: every
// picture must have the same size".
int sizeDiffers(const std::string& path, unsigned long width, unsigned long height,
                const std::string& firstPath, unsigned long firstWidth, unsigned long firstHeight) {
    return inputFailed(path, "is " + sizeText(width, height) + " pixels, but " + firstPath +
                                 " is " + sizeText(firstWidth, firstHeight) +
                                 ": every picture must have the same size");
}

// The writer is made from `outPath_`, since `outPath` has been moved from by then. This needs
// `outPath_` and `flc_` to stay declared before `writer_`, because members are initialized in the
// order of their declaration. `maxBytes` matters only for a FLC.
MadeFile::MadeFile(std::string outPath, bool flc, std::size_t maxBytes)
    : outPath_(std::move(outPath)),
      flc_(flc),
      writer_(flc ? makeFlcWriter(outPath_, maxBytes) : makeFliWriter(outPath_)) {}

std::size_t maxFramesOf(bool flc) {
    return flc ? kMaxFlcFrames : kMaxFrames;
}

int tooManyFrames(const std::string& path, bool flc) {
    std::fprintf(stderr, "%s: %s: makes more than %zu frames\n", kCommand, path.c_str(),
                 maxFramesOf(flc));
    return kExitUnusable;
}

// The size of a later picture is not compared with the first here; ExactPictures does that before
// it calls. The frame limit is checked first, so a frame over it never reaches the writer.
int MadeFile::add(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette,
                  int width, int height, const std::string& path) {
    if (frames_ >= maxFrames())
        return tooManyFrames(path);
    std::string error;
    if (frames_ == 0) {
        width_ = width;
        height_ = height;
        model::Animation header;
        header.width = width;
        header.height = height;
        header.levels = flc_ ? model::PaletteLevels::Full8 : model::PaletteLevels::Dac6;
        header.delayUnit = flc_ ? model::DelayUnit::Milliseconds : model::DelayUnit::Ticks;
        header.ringFrame = true;
        if (!writer_->begin(header, error)) {
            std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
            return kExitUnusable;
        }
    }
    frame_.pixels.assign(pixels.begin(), pixels.end());
    // The smaller of the two sizes bounds the copy, so neither palette is overrun.
    std::copy_n(palette.begin(), std::min(palette.size(), frame_.palette.size()),
                frame_.palette.begin());
    if (!writer_->add(frame_, error)) {
        std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
        return kExitUnusable;
    }
    // Counted only once the writer has taken the frame. Callers use a count of 0 to tell that no
    // size is fixed yet.
    ++frames_;
    return kExitOk;
}

int MadeFile::finish(long delay, bool quantized) {
    // The speed is set last because a GIF's mean delay is known only after its frames have been
    // added.
    writer_->setSpeed(static_cast<std::uint32_t>(delay));
    std::string error;
    if (!writer_->finish(error)) {
        std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
        return kExitUnusable;
    }
    // A FLC reads like " of 640x480 at 70 ms", a FLI like " at speed 5", whose size is not
    // printed.
    const std::string speed = flc_ ? " of " + std::to_string(width_) + "x" +
                                         std::to_string(height_) + " at " + std::to_string(delay) +
                                         " ms"
                                   : " at speed " + std::to_string(delay);
    printSummary(outPath_ + ": " + countOf(writer_->frames(), "frame") + speed + ", " +
                 std::to_string(writer_->bytes()) + " bytes" + (quantized ? ", quantized" : ""));
    return kExitOk;
}

}  // namespace flitool

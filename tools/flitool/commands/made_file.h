// The FLI or FLC that `flitool make` writes, whichever way its pictures
// came: the frame limit of the format, the cap on a FLC's size, the file
// written whole and its summary line.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/formats/fli_writers.h"

namespace flitool {

// Says why the picture at `path` cannot be used; returns the exit status.
int inputFailed(const std::string& path, const std::string& why);
// Says that the picture at `path`, `width` x `height`, is not of the size of
// the first, `firstPath`; returns the exit status.
int sizeDiffers(const std::string& path, unsigned long width, unsigned long height,
                const std::string& firstPath, unsigned long firstWidth, unsigned long firstHeight);
// How many frames a FLC (`flc`) or a FLI holds.
std::size_t maxFramesOf(bool flc);
// Says that the picture at `path` makes more frames than a FLC (`flc`) or a
// FLI holds; returns the exit status.
int tooManyFrames(const std::string& path, bool flc);

class MadeFile {
  public:
    // A FLC of more than `maxBytes` (what flitool reads back) is refused
    // before anything is written.
    MadeFile(std::string outPath, bool flc, std::size_t maxBytes = kMaxFlcFileBytes);

    // The delay a frame where neither an option nor a GIF gives one: ticks
    // for a FLI, milliseconds for a FLC.
    long defaultDelay() const { return flc_ ? 70 : 5; }
    // How many frames the format holds.
    std::size_t maxFrames() const { return maxFramesOf(flc_); }
    // Says that the picture at `path` makes more frames than that; returns
    // the exit status.
    int tooManyFrames(const std::string& path) const { return flitool::tooManyFrames(path, flc_); }

    // Adds the next frame, made from the picture at `path`: `width` x
    // `height` indices and a palette at the format's levels. Returns
    // kExitOk, or the exit status once the reason is said.
    int add(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette, int width,
            int height, const std::string& path);
    // The frames added so far; the size of the first.
    std::size_t frames() const { return frames_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Writes the file at `delay` a frame (ticks for a FLI, milliseconds for
    // a FLC) and prints the summary; "quantized" at its end when the
    // pictures' colours were. Returns the exit status.
    int finish(long delay, bool quantized);

  private:
    std::string outPath_;
    bool flc_;
    std::unique_ptr<AnimationFileWriter> writer_;
    model::Frame frame_;
    std::size_t frames_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace flitool

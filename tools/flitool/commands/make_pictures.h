// `flitool make` from pictures of any kind: truecolour, grey or alpha PNGs,
// JPEGs, GIFs one after another and a stream of PNGs on standard input,
// fitted to the frame and quantized to one palette or one per frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/pictures/picture.h"

namespace flitool {

struct PictureMakeOptions {
    bool flc = false;
    // The frame size to fit every picture into; for a FLI always 320x200.
    std::optional<std::pair<int, int>> fit;
    pictures::Rgb background;
    bool perFramePalette = false;
    bool dither = false;
    // FLI ticks or FLC milliseconds from the command line; without them a
    // GIF's mean delay, else the format's default.
    std::optional<long> ticks;
    std::optional<long> delayMs;
    // A FLC of more bytes than this (what flitool reads back) is refused
    // before anything is written.
    std::size_t maxBytes = kMaxFlcFileBytes;
    // With one palette, the most of the pictures of one reading held for
    // the next, so that they are decoded once; past it they are read again.
    std::size_t keptBytes = std::size_t{256} << 20;
};

// True when `inputs` need this path rather than the exact one: standard
// input, a JPEG, a GIF beside other inputs, a picture with alpha, or (for
// a FLI) a picture that is not 320x200. Read from the files' first bytes.
bool picturesNeeded(const std::vector<std::string>& inputs, bool flc);

int makeFromPictures(const std::string& outPath, const std::vector<std::string>& inputs,
                     const PictureMakeOptions& options);

// Reads "--fit", "--background", "--palette", "--dither" and "--no-dither"
// into `options`; false (the message printed) on a bad value.
bool pictureOptions(const CommandLine& line, bool flc, PictureMakeOptions& options,
                    const char* command);

// True when the command line asks for something only this path does.
bool picturesAsked(const CommandLine& line);

}  // namespace flitool

// From pictures to frames of palette indices: exact where a picture has 256
// colours or fewer, through libimagequant where it has more.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/flitool/model/animation.h"
#include "tools/flitool/pictures/picture.h"

namespace flitool::pictures {

struct QuantizeOptions {
    // The palette precision of the file being made. For 6-bit levels the
    // quantizer picks its colours among those the DAC can show.
    model::PaletteLevels levels = model::PaletteLevels::Full8;
    // One palette for all pictures (so frame deltas stay small), or a
    // palette of each picture's own.
    bool perFramePalette = false;
    // Floyd-Steinberg dithering where the quantizer runs.
    bool dither = true;
    // What pixels that are not fully opaque are composed over.
    Rgb background;
};

struct IndexedFrame {
    std::vector<std::uint8_t> pixels;
    // In the options' levels; entries past `colours` are black.
    model::Palette palette{};
    int colours = 0;
};

struct QuantizeResult {
    std::vector<IndexedFrame> frames;
    // False when every frame kept its exact colours.
    bool quantized = false;
};

// Gives each picture its indices and palette. With one palette, pictures
// that all carry the same palette keep their indices; otherwise, when all
// the pictures hold 256 colours or fewer between them, they keep those exact
// colours, numbered in order of first appearance; otherwise the quantizer
// builds one palette from the colours of all pictures. Per picture the same
// choice is made for each alone. On failure says why in `error`.
bool quantizePictures(std::span<const Picture> pictures, const QuantizeOptions& options,
                      QuantizeResult& result, std::string& error);

}  // namespace flitool::pictures

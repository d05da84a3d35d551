// From pictures to frames of palette indices: exact where a picture has 256
// colours or fewer, through libimagequant where it has more.
#pragma once

#include <memory>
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

// The choice of quantizePictures with one palette, made from pictures that
// come one at a time and are not kept: each picture is looked at in turn,
// then (when their colours need the quantizer) added to its histogram in
// turn from the first, then mapped in turn. Every call takes the same
// pictures in the same order, opaque (see makeOpaque). The frames come out
// as quantizePictures gives them.
class SharedPalette {
  public:
    explicit SharedPalette(const QuantizeOptions& options);
    ~SharedPalette();
    SharedPalette(const SharedPalette&) = delete;
    SharedPalette& operator=(const SharedPalette&) = delete;

    // The first pass: notes the picture's palette and colours.
    void look(const Picture& picture);
    // True once the pictures looked at rule out keeping their palette or
    // their exact colours; the rest need not be looked at, but every picture
    // must go to addToHistogram.
    bool needsHistogram() const;
    bool addToHistogram(const Picture& picture, std::string& error);
    // Chooses the palette once every picture was looked at (or added).
    bool settle(std::string& error);
    // The second pass: the picture's indices and palette.
    bool map(const Picture& picture, IndexedFrame& frame, std::string& error);
    // True when the palette came from the quantizer.
    bool quantized() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Composes the picture over `background` unless it is opaque already.
void makeOpaque(Picture& picture, Rgb background);

}  // namespace flitool::pictures

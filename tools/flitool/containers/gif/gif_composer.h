// The frames of one animated GIF as a viewer composes them, for the pictures
// that `flitool make` takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/gif/gif_file.h"

namespace flitool {

// Composes each image of a GIF onto the 320x200 logical screen as a viewer
// shows it (transparency, disposal, local colour tables) and hands each
// composed frame with its delay to `frame`. The background colour of the
// logical screen stands in wherever the screen is clear. Returns false with
// `error` set when the GIF cannot be made into frames.
bool composeGif(const GifFile& gif,
                const std::function<void(const Picture&, std::uint16_t delayCs)>& frame,
                std::string& error);

// The same straight from the bytes of a GIF, one image at a time: the
// logical screen is checked before any image is decoded, and memory stays
// at one screen whatever the images claim. More than `maxFrames` images are
// refused before the first is decoded; `onFrameCount` learns their number
// first.
bool composeGif(std::span<const std::uint8_t> bytes,
                const std::function<void(const Picture&, std::uint16_t delayCs)>& frame,
                std::string& error, std::size_t maxFrames = SIZE_MAX,
                const std::function<void(std::size_t frames)>& onFrameCount = {});

}  // namespace flitool

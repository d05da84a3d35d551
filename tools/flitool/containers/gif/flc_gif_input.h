// The frames of an animated GIF of any size, as pictures for a FLC file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "cinaro/fli/flc.h"
#include "tools/flitool/containers/gif/gif_file.h"

namespace flitool {

// Composes each image of a GIF, straight from its bytes and one image at a
// time, onto its logical screen as a viewer shows it (transparency,
// disposal, local colour tables; the background colour wherever the screen
// is clear) and hands each composed frame, with its delay, to `frame`. With
// one colour table for every image the indices and the table are kept;
// otherwise each frame's colours (at most 256) are numbered in the order of
// their first pixel. The logical screen is checked before any image is read,
// and memory stays at one screen whatever the images claim. More than
// `maxFrames` images are refused before the first is decoded. Returns false
// with `error` set.
bool composeGifAnySize(
    std::span<const std::uint8_t> bytes,
    const std::function<void(const cinaro::FlcPicture&, std::uint16_t delayCs)>& frame,
    std::string& error, std::size_t maxFrames = SIZE_MAX);

}  // namespace flitool

// JPEG pictures, decoded by libjpeg-turbo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tools/flitool/pictures/picture.h"

namespace flitool::pictures {

// True when `bytes` begin as a JPEG file does (FF D8 FF).
bool looksLikeJpeg(std::span<const std::uint8_t> bytes);

// Decodes a baseline or progressive JPEG of grey or colour pixels into an
// opaque RGBA picture. Sides above kMaxPictureSide are refused before any
// pixel memory is taken, and so are CMYK pictures. On failure says why in
// `error`, as a phrase such as "is not a readable JPEG (...)".
std::optional<Picture> readJpeg(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace flitool::pictures

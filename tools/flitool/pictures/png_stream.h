// PNG pictures: one decoded from its bytes, and a stream of them read from a
// file descriptor, one after another with nothing between, as a video tool
// writes them to a pipe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/flitool/pictures/picture.h"

namespace flitool::pictures {

// Decodes one PNG of any colour type and bit depth, sides up to
// kMaxPictureSide, into 8-bit RGBA; a palette picture keeps its indices and
// palette as well (pixels past a short palette are black). Chunks other than
// the picture's own are skipped unread. On failure says why in `error`.
std::optional<Picture> decodePng(std::span<const std::uint8_t> bytes, std::string& error);

// Cuts the bytes read from a file descriptor into PNG files at the end of
// each one's IEND chunk. No picture is decoded here; at most one picture of
// `maxPictureBytes` and one read's worth of the next are held.
class PngStream {
  public:
    enum class Next { Picture, End, Failed };

    PngStream(int fd, std::size_t maxPictureBytes);

    // The next PNG file's bytes in `png`; End once the stream ends between
    // two pictures; Failed, with why in `error`, when the bytes are not a
    // PNG stream, a picture is cut short or passes the cap, or reading fails.
    Next next(std::vector<std::uint8_t>& png, std::string& error);

    // Pictures given so far.
    std::size_t count() const { return count_; }

  private:
    // Reads until `wanted` bytes from `start_` on are held; false at the end
    // of the stream or on a read error (then `error` is set).
    bool fill(std::size_t wanted, std::string& error);

    int fd_;
    std::size_t maxPictureBytes_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::size_t count_ = 0;
    bool ended_ = false;
};

}  // namespace flitool::pictures

// The formats flitool export writes, chosen by the output's extension or
// --format, and the animated ones written from the frame source.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace flitool {

enum class ExportFormat { Png, Gif, Webp, Apng };

// "png", "gif", "webp", "apng".
std::optional<ExportFormat> exportFormatNamed(const std::string& name);
// The format a name's extension stands for, in any case: .png, .gif,
// .webp, .apng. Nothing for another extension or none.
std::optional<ExportFormat> exportFormatOfName(const std::string& path);
// The name's extension without its dot, lower case; empty when it has none.
std::string lowerExtension(const std::string& path);

// DIR/frame-NNNN.png, the name under which export writes frame `number`
// of frames numbered up to `largest`.
std::string exportFrameName(const std::string& dir, int number, int largest);

// Frames `first` to `last`, 1-based and inclusive; 0 for `last` is frame N.
struct FrameRange {
    std::size_t first = 1;
    std::size_t last = 0;
};

// "A-B", "A-", "-B" or "N"; nothing when the text is none of these.
std::optional<FrameRange> parseFrameRange(const std::string& text);

struct ExportRequest {
    std::string path;  // FILE
    std::string out;   // OUT
    ExportFormat format = ExportFormat::Png;
    int scale = 1;
    std::optional<FrameRange> frames;
    bool force = false;
    // Pictures corrected to square pixels by repeating lines (nearest
    // neighbour), a FLI's 320x200 to 320x240.
    bool squarePixels = false;
};

// Writes frames 1 to N of FILE (or those of `frames`), the ring frame never:
// as OUT/frame-NNNN.png, or as a looping GIF, WebP or APNG at OUT, each picture
// enlarged `scale` times.
int exportFromSource(const ExportRequest& request);

}  // namespace flitool

/*
 * Exports a FLC animation as numbered PNG files or as one animated GIF. Both ways load and scan
 * the whole file first, refuse an enlarged size that is too big, and then decode the stored frames
 * in order onto one picture, since a frame may hold just the changes from the one before. Messages
 * go to standard error; 0 means complete, 1 a failure or an export cut short, and 2 a request
 * refused before anything is written.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/flitool/flc_commands.h"
#include "tools/flitool/flc_file.h"
#include "tools/flitool/gif_file.h"
#include "tools/flitool/output_file.h"
#include "tools/flitool/png_write.h"

namespace flitool {

namespace {

// GIF and our PNG rows take sizes of 16 bits.
constexpr long kMaxOutputSide = 65535;

// Width 320 fits at scale 204 (65280) but not at 205 (65600). exportFlcGif relies on this check
// when it narrows the enlarged sides to 16 bits.
bool scaledSizeFits(const cinaro::FlcHeader& h, int scale, const std::string& path) {
    if (long{h.width} * scale <= kMaxOutputSide && long{h.height} * scale <= kMaxOutputSide)
        return true;
    std::fprintf(stderr, "flitool export: %s: %ux%u enlarged %d times is over %ld pixels a side\n",
                 path.c_str(), unsigned{h.width}, unsigned{h.height}, scale, kMaxOutputSide);
    return false;
}

}  // namespace

int exportFlcPngs(const std::string& path, const std::string& dir, int scale) {
    const auto loaded = loadFlc(path, "flitool export");
    if (!loaded)
        return 1;
    const cinaro::FlcScan& scan = loaded->scan;
    if (!scaledSizeFits(scan.header, scale, path))
        return 2;
    if (scan.frames.empty()) {
        std::fprintf(stderr, "flitool export: %s: %s\n", path.c_str(),
                     scan.stop ? scan.stop->c_str() : "the frame count is 0");
        return 1;
    }
    std::vector<int> numbers;
    for (const cinaro::StoredFrame& frame : scan.frames)
        numbers.push_back(static_cast<int>(frame.number));
    // Asked before the folder is made or a PNG written, with the same frame numbers that name the
    // files below, so a refusal leaves the disk as it was.
    if (exportFrameIsInput(dir, numbers, path))
        return 2;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "flitool export: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::string error;
    auto picture = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);
    for (const cinaro::StoredFrame& frame : scan.frames) {
        cinaro::decodeFlcFrame(*picture, frame.bytes);
        const std::string out = exportFrameName(dir, static_cast<int>(frame.number));
        if (!writeIndexedPng8(out, picture->pixels, picture->width, picture->height,
                              picture->palette, scale, error)) {
            std::fprintf(stderr, "flitool export: %s: %s\n", out.c_str(), error.c_str());
            return 1;
        }
    }
    // The PNGs of the frames before the stop stay on disk, yet the result is still 1.
    if (scan.stop) {
        std::fprintf(stderr, "flitool export: %s: %s; wrote the %zu frames before it\n",
                     path.c_str(), scan.stop->c_str(), scan.frames.size());
        return 1;
    }
    return 0;
}

int exportFlcGif(const std::string& path, const std::string& gifPath, int scale) {
    const auto loaded = loadFlc(path, "flitool export");
    if (!loaded)
        return 1;
    const cinaro::FlcScan& scan = loaded->scan;
    if (!scaledSizeFits(scan.header, scale, path))
        return 2;
    const std::size_t shown = scan.framesShown();
    if (shown == 0) {
        std::fprintf(stderr, "flitool export: %s: %s\n", path.c_str(),
                     scan.stop ? scan.stop->c_str() : "the frame count is 0");
        return 1;
    }
    // At 33 ms the ideal end times of 3.3, 6.6 and 9.9 hundredths round to 3, 7 and 10, giving
    // delays of 3, 4 and 3.
    const std::vector<std::uint16_t> delays = gifDelaysForMs(shown, scan.header.speedMs);

    std::string error;
    auto picture = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);
    cinaro::decodeFlcFrame(*picture, scan.frames[0].bytes);
    // A copy, since the picture's own palette changes as later frames are decoded.
    const auto global = picture->palette;
    GifWriter writer(static_cast<std::uint16_t>(picture->width * scale),
                     static_cast<std::uint16_t>(picture->height * scale), global, 0);
    cinaro::FlcPicture previous;
    for (std::size_t n = 0; n < shown; ++n) {
        if (n > 0)
            cinaro::decodeFlcFrame(*picture, scan.frames[n].bytes);
        // Pixels already drawn keep the colours they were drawn in, so a new
        // palette means drawing the whole picture again.
        const bool redraw = n == 0 || picture->palette != previous.palette;
        const int w = picture->width, h = picture->height;
        GifImage image = scaledImage(
            picture->pixels, w,
            redraw ? GifRect{0, 0, w, h} : changedRect(previous.pixels, picture->pixels, w, h),
            scale);
        // Compared with the first frame's palette, not the previous one. With palettes A, B, B, A
        // the third image covers just the changed area but still needs B as its local table, while
        // the fourth is drawn whole and needs none.
        if (picture->palette != global)
            image.localTable.assign(picture->palette.begin(), picture->palette.end());
        image.delayCs = delays[n];
        writer.addImage(image);
        previous = *picture;
    }
    const std::vector<std::uint8_t> gif = writer.finish();
    if (!writeFileAtomically(gifPath, gif, error)) {
        std::fprintf(stderr, "flitool export: %s: cannot be written: %s\n", gifPath.c_str(),
                     error.c_str());
        return 1;
    }
    // The short GIF stays written. A stop after the last counted frame does not matter here,
    // whereas exportFlcPngs fails on any stop.
    if (shown < scan.header.frames) {
        std::fprintf(stderr, "flitool export: %s: %s; wrote the %zu frames before it\n",
                     path.c_str(), scan.stop ? scan.stop->c_str() : "frames are missing", shown);
        return 1;
    }
    return 0;
}

}  // namespace flitool

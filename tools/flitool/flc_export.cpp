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

bool scaledSizeFits(const cinaro::FlcHeader& h, int scale, const std::string& path) {
    if (long{h.width} * scale <= kMaxOutputSide && long{h.height} * scale <= kMaxOutputSide)
        return true;
    std::fprintf(stderr, "flitool export: %s: %ux%u enlarged %d times is over %ld pixels a side\n",
                 path.c_str(), unsigned{h.width}, unsigned{h.height}, scale, kMaxOutputSide);
    return false;
}

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The smallest rectangle that holds every changed pixel; one pixel when
// nothing changed, since every GIF frame draws an image.
Rect changedRect(const cinaro::FlcPicture& before, const cinaro::FlcPicture& after) {
    const int w = after.width;
    int left = w, right = -1, top = after.height, bottom = -1;
    for (int y = 0; y < after.height; ++y) {
        const std::uint8_t* b = before.pixels.data() + static_cast<std::size_t>(w) * y;
        const std::uint8_t* a = after.pixels.data() + static_cast<std::size_t>(w) * y;
        if (std::equal(a, a + w, b))
            continue;
        top = std::min(top, y);
        bottom = y;
        int x0 = 0;
        while (a[x0] == b[x0])
            ++x0;
        int x1 = w - 1;
        while (a[x1] == b[x1])
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (right < 0)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

GifImage scaledImage(const cinaro::FlcPicture& picture, Rect rect, int scale) {
    GifImage image;
    image.left = static_cast<std::uint16_t>(rect.left * scale);
    image.top = static_cast<std::uint16_t>(rect.top * scale);
    image.width = static_cast<std::uint16_t>(rect.width * scale);
    image.height = static_cast<std::uint16_t>(rect.height * scale);
    image.indices.reserve(std::size_t{image.width} * image.height);
    std::vector<std::uint8_t> row(image.width);
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint8_t* source =
            picture.pixels.data() + static_cast<std::size_t>(picture.width) * y + rect.left;
        for (int x = 0; x < rect.width; ++x)
            std::fill_n(row.begin() + x * scale, scale, source[x]);
        for (int repeat = 0; repeat < scale; ++repeat)
            image.indices.insert(image.indices.end(), row.begin(), row.end());
    }
    image.disposal = GifDisposal::Keep;
    return image;
}

}  // namespace

std::vector<std::uint16_t> gifDelaysForMs(std::size_t frames, std::uint32_t ms) {
    std::vector<std::uint16_t> delays;
    delays.reserve(frames);
    std::uint64_t shown = 0;
    for (std::size_t k = 1; k <= frames; ++k) {
        const std::uint64_t end = (std::uint64_t{k} * ms + 5) / 10;
        delays.push_back(static_cast<std::uint16_t>(std::min<std::uint64_t>(end - shown, 65535)));
        shown = end;
    }
    return delays;
}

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
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "flitool export: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::string error;
    auto picture = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);
    for (const cinaro::FlcStoredFrame& frame : scan.frames) {
        cinaro::decodeFlcFrame(*picture, frame.bytes);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", frame.number);
        const std::filesystem::path out = std::filesystem::path(dir) / name;
        if (!writeIndexedPng8(out.string(), picture->pixels, picture->width, picture->height,
                              picture->palette, scale, error)) {
            std::fprintf(stderr, "flitool export: %s: %s\n", out.c_str(), error.c_str());
            return 1;
        }
    }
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
    const std::vector<std::uint16_t> delays = gifDelaysForMs(shown, scan.header.speedMs);

    std::string error;
    auto picture = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);
    cinaro::decodeFlcFrame(*picture, scan.frames[0].bytes);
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
        GifImage image = scaledImage(
            *picture,
            redraw ? Rect{0, 0, picture->width, picture->height} : changedRect(previous, *picture),
            scale);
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
    if (shown < scan.header.frames) {
        std::fprintf(stderr, "flitool export: %s: %s; wrote the %zu frames before it\n",
                     path.c_str(), scan.stop ? scan.stop->c_str() : "frames are missing", shown);
        return 1;
    }
    return 0;
}

}  // namespace flitool

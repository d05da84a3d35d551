// Build-time tool: cinaro's icon, a frame of the demo animation decoded by
// the player's own decoder.
//
//   draw_cinaro_icon DEMO.fli DIR HEADER
#include <cstdio>

#include "cinaro/fli/decoder.h"
#include "packaging/icons/icon_image.h"
#include "tools/flitool/fli_file.h"

namespace {

// The frame where the spiral has formed, and a 6:5 region around its centre
// above the scrolling caption.
constexpr int kFrame = 64;
constexpr icons::Region kRegion{58, 0, 204, 170};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: draw_cinaro_icon DEMO.fli DIR HEADER\n");
        return 2;
    }
    const auto loaded = flitool::loadFli(argv[1], "draw_cinaro_icon");
    if (!loaded)
        return 1;
    if (loaded->scan.frames.size() < static_cast<std::size_t>(kFrame)) {
        std::fprintf(stderr, "draw_cinaro_icon: %s has fewer than %d frames\n", argv[1], kFrame);
        return 1;
    }
    cinaro::ScreenBuffers decoded;
    for (int i = 0; i < kFrame; ++i)
        cinaro::decodeFrame(decoded.screen, loaded->scan.frames[static_cast<std::size_t>(i)].bytes,
                            nullptr);
    return icons::write_icons(decoded.pixels, decoded.palette, kRegion, argv[2], "cinaro", argv[3]);
}

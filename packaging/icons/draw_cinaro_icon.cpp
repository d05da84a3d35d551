// Build-time tool: cinaro's icon, a frame of the demo animation decoded by
// the player's own decoder.
//
//   draw_cinaro_icon DEMO.fli DIR HEADER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/file_walk.h"
#include "packaging/icons/icon_image.h"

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
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "draw_cinaro_icon: %s cannot be read\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const cinaro::FliScan scan = cinaro::scanFli(bytes);
    if (scan.frames.size() < static_cast<std::size_t>(kFrame)) {
        std::fprintf(stderr, "draw_cinaro_icon: %s has fewer than %d frames\n", argv[1], kFrame);
        return 1;
    }
    cinaro::ScreenBuffers decoded;
    for (int i = 0; i < kFrame; ++i)
        cinaro::decodeFrame(decoded.screen, scan.frames[static_cast<std::size_t>(i)].bytes,
                            nullptr);
    return icons::write_icons(decoded.pixels, decoded.palette, kRegion, argv[2], "cinaro", argv[3]);
}

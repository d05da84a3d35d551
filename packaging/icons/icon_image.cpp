/*
 * Turns one region of an indexed picture into icon files. write_icons checks the picture and the
 * region once, and the helpers then index without checks of their own. Each output is resampled
 * straight from the picture into an RGBA buffer of its own size, which goes to the PNG, SVG or
 * header writer. The first failure ends the run with status 1 and leaves the files already written
 * in place.
 */
#include "packaging/icons/icon_image.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "cinaro/fli/colour_levels.h"

namespace icons {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kWindowIconSize = 64;
constexpr std::array<int, 8> kThemeSizes = {16, 22, 24, 32, 48, 64, 128, 256};
// The scalable icon is the picture at this size, one square a pixel.
constexpr int kScalableGrid = 64;

// size x size RGBA: each pixel the mean of the points of the region it
// covers, at least one point a picture pixel along each axis, so that no
// outline falls between two points.
std::vector<std::uint8_t> resample(std::span<const std::uint8_t> pixels,
                                   std::span<const std::uint8_t> levels, Region r, int size) {
    // The longer side divided by the size, rounded up, but at least 8. A 204x170 region at size 16
    // takes (204 + 15) / 16 = 13 points an axis, so 208 points span 204 pixels; at size 64 the
    // quotient is 4 and 8 is used.
    const int samples = std::max(8, (std::max(r.width, r.height) + size - 1) / size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            unsigned sum[3] = {0, 0, 0};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Multiplying before dividing keeps the fraction. The point index ends at size
                    // * samples - 1, so x stays below r.x + r.width: with r.x 35, width 240 and
                    // size 16, the last of 240 points gives 35 + 239 = 274.
                    const int x = r.x + (ox * samples + sx) * r.width / (size * samples);
                    const int y = r.y + (oy * samples + sy) * r.height / (size * samples);
                    const std::uint8_t a = pixels[static_cast<std::size_t>(y * kWidth + x)];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += cinaro::expandDacLevel(levels[a * 3u + c]);
                }
            }
            std::uint8_t* p = &out[(static_cast<std::size_t>(oy) * size + ox) * 4];
            const unsigned points = static_cast<unsigned>(samples * samples);
            // Adding half the divisor rounds to the nearest: with 64 points, a sum of 96 gives (96
            // + 32) / 64 = 2, not 1.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((sum[c] + points / 2) / points);
            p[3] = 255;
        }
    }
    return out;
}

// `rgba` must hold size * size * 4 bytes. A failure after the file is opened leaves a partial file
// behind.
bool write_png(const std::string& path, const std::vector<std::uint8_t>& rgba, int size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(&rgba[static_cast<std::size_t>(y) * size * 4]);
    bool ok = png && info;
    // libpng reports an error by jumping back here with a nonzero value, which leads to the else
    // branch. `rows` and `file` are set up before this point and not changed after it, so they are
    // still valid after a jump.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that the file is closed even when `ok` is false; its result also
    // tells of buffered data that could not be written.
    return std::fclose(file) == 0 && ok;
}

// The grid as squares of colour, one path a colour, each run of equal
// pixels along a row one closed subpath: crisp at any size, and the same
// picture as the raster icons. Colours keep 4 bits a channel (#rgb), which
// the eye does not tell apart at icon sizes and which joins more runs.
bool write_svg(const std::string& path, const std::vector<std::uint8_t>& rgba, int size) {
    // Keyed by the 12-bit colour; the map's order fixes the order of the paths, so equal pictures
    // give equal files.
    std::map<std::uint32_t, std::string> runs;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size;) {
            auto colour = [&](int at) {
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + at) * 4];
                // Rounds 0-255 to 0-15: 8 gives 247 / 255 = 0, 9 gives 262 / 255 = 1 and 255 gives
                // 15.
                auto nibble = [](std::uint8_t v) { return (v * 15u + 127u) / 255u; };
                return (nibble(p[0]) << 8) | (nibble(p[1]) << 4) | nibble(p[2]);
            };
            const std::uint32_t c = colour(x);
            int end = x + 1;
            while (end < size && colour(end) == c)
                ++end;
            // Appended piece by piece: `"M" + ...` draws GCC 12's false
            // -Wrestrict report of its string library.
            std::string& run = runs[c];
            // Pixels 3 and 4 of row 5 become `M3 5h2v1h-2z`: right along the top, down one, back
            // along the bottom, closed.
            run += 'M';
            run += std::to_string(x);
            run += ' ';
            run += std::to_string(y);
            run += 'h';
            run += std::to_string(end - x);
            run += "v1h-";
            run += std::to_string(end - x);
            run += 'z';
            x = end;
        }
    }
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size << "\" height=\"" << size
        << "\" viewBox=\"0 0 " << size << " " << size << "\" shape-rendering=\"crispEdges\">\n";
    for (const auto& [c, d] : runs) {
        char fill[8];
        std::snprintf(fill, sizeof fill, "#%03x", static_cast<unsigned>(c));
        out << "<path fill=\"" << fill << "\" d=\"" << d << "\"/>\n";
    }
    out << "</svg>\n";
    out.close();
    return !out.fail();
}

bool write_header(const std::string& path, const std::vector<std::uint8_t>& rgba) {
    std::ofstream out(path);
    out << "// Drawn from the program's own picture by packaging/icons; the test\n"
        << "// packaging.window_icons keeps it equal to the drawing, and\n"
        << "// `cmake --build BUILD --target update_window_icons` draws it anew.\n"
        << "#pragma once\n\n"
        << "#include <cstdint>\n\n"
        << "inline constexpr int kWindowIconSize = " << kWindowIconSize << ";\n"
        << "// clang-format off\n"
        << "inline constexpr std::uint8_t kWindowIconRgba[] = {";
    // Sixteen values, four pixels, go on a line; as unsigned they print as numbers, where a
    // uint8_t would print as a character.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        out << (i % 16 == 0 ? "\n   " : "") << ' ' << unsigned{rgba[i]} << ',';
    out << "\n};\n// clang-format on\n";
    out.close();
    return !out.fail();
}

}  // namespace

int write_icons(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> levels,
                Region region, const std::string& dir, const std::string& name,
                const std::string& header) {
    // 768 is 256 x 3, so each one-byte attribute has its levels and resample cannot read past
    // either span.
    if (pixels.size() != static_cast<std::size_t>(kWidth) * kHeight || levels.size() != 768 ||
        region.x < 0 || region.y < 0 || region.width <= 0 || region.height <= 0 ||
        region.x + region.width > kWidth || region.y + region.height > kHeight) {
        std::fprintf(stderr, "icons: the picture or the region does not fit\n");
        return 1;
    }
    for (const int size : kThemeSizes) {
        const std::string path = dir + "/" + name + "-" + std::to_string(size) + ".png";
        if (!write_png(path, resample(pixels, levels, region, size), size)) {
            std::fprintf(stderr, "icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const std::string svg = dir + "/" + name + ".svg";
    if (!write_svg(svg, resample(pixels, levels, region, kScalableGrid), kScalableGrid)) {
        std::fprintf(stderr, "icons: cannot write %s\n", svg.c_str());
        return 1;
    }
    if (!write_header(header, resample(pixels, levels, region, kWindowIconSize))) {
        std::fprintf(stderr, "icons: cannot write %s\n", header.c_str());
        return 1;
    }
    return 0;
}

}  // namespace icons

#include "packaging/icons/icon_image.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

#include "cinaro/fli/colour_levels.h"

namespace icons {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kWindowIconSize = 64;
constexpr std::array<int, 4> kThemeSizes = {48, 64, 128, 256};
// Samples per output pixel along each axis: enough for a 240-pixel region
// brought down to 48 without aliasing.
constexpr int kSamples = 8;

// size x size RGBA: each pixel the mean of kSamples^2 points of the region
// it covers.
std::vector<std::uint8_t> resample(std::span<const std::uint8_t> pixels,
                                   std::span<const std::uint8_t> levels, Region r, int size) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            unsigned sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const int x = r.x + (ox * kSamples + sx) * r.width / (size * kSamples);
                    const int y = r.y + (oy * kSamples + sy) * r.height / (size * kSamples);
                    const std::uint8_t a = pixels[static_cast<std::size_t>(y * kWidth + x)];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += cinaro::expandDacLevel(levels[a * 3u + c]);
                }
            }
            std::uint8_t* p = &out[(static_cast<std::size_t>(oy) * size + ox) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((sum[c] + kSamples * kSamples / 2) /
                                                 (kSamples * kSamples));
            p[3] = 255;
        }
    }
    return out;
}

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
    return std::fclose(file) == 0 && ok;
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
    if (!write_header(header, resample(pixels, levels, region, kWindowIconSize))) {
        std::fprintf(stderr, "icons: cannot write %s\n", header.c_str());
        return 1;
    }
    return 0;
}

}  // namespace icons

// The PNG fixtures of the tests, written through libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

namespace flitool::testing {

// Describes a PNG and writes it to memory through libpng. makePng() turns the layout into header,
// palette and transparency calls, then hands over the rows, while appendBytes() collects the
// output in a vector. A libpng error gives an empty vector.
struct PngLayout {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Rows packed as the colour type and depth store them, or with
    // `onePerSample` one byte a sample, packed by the writer.
    std::vector<std::uint8_t> samples;
    // Makes a difference only below 8 bits a sample.
    bool onePerSample = false;
    std::vector<png_color> palette;
    // Entry i is the alpha of palette entry i; when empty, no tRNS chunk is written.
    std::vector<std::uint8_t> alphas;
};

// The io pointer is the vector that makePng() passes to png_set_write_fn().
inline void appendBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

inline std::vector<std::uint8_t> makePng(const PngLayout& layout) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this must be set before the calls that
    // follow.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bitDepth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.alphas.empty())
        png_set_tRNS(png, info, layout.alphas.data(), static_cast<int>(layout.alphas.size()),
                     nullptr);
    // Writes the chunks set so far, so the palette and alphas have to be set before it.
    png_write_info(png, info);
    // Fixtures may hold indices past a short palette on purpose.
    png_set_check_for_invalid_index(png, 0);
    if (layout.onePerSample && layout.bitDepth < 8)
        png_set_packing(png);
    if (layout.interlaced)
        png_set_interlace_handling(png);
    // Derived from the total, so it fits both sample forms: a 10 x 2 picture at 4 bits has 20 / 2
    // = 10 bytes a row unpacked and 10 / 2 = 5 packed. The height must not be zero.
    const std::size_t stride = layout.samples.size() / static_cast<std::size_t>(layout.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < layout.height; ++y)
        rows.push_back(const_cast<png_bytep>(layout.samples.data()) +
                       static_cast<std::size_t>(y) * stride);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace flitool::testing

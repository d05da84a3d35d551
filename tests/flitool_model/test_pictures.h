// Small pictures written by the tests themselves, through libpng and
// libjpeg, as fixtures for the readers.
#pragma once

// jpeglib.h needs FILE declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/flitool_support/png_fixture.h"

namespace flitool::testing {

// An RGB picture of `width` x `height` whose pixel (x, y) is `colour(x, y)`.
template <typename F>
std::vector<std::uint8_t> rgbSamples(int width, int height, F colour) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            samples.push_back(static_cast<std::uint8_t>(c >> 16));
            samples.push_back(static_cast<std::uint8_t>(c >> 8));
            samples.push_back(static_cast<std::uint8_t>(c));
        }
    return samples;
}

// A chunk of `type` holding `data`, with its CRC.
inline std::vector<std::uint8_t> pngChunk(const char* type, const std::string& data) {
    std::vector<std::uint8_t> out;
    out.reserve(12 + data.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(out.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

// A JPEG of `components` (1 grey, 3 RGB) samples a pixel.
inline std::vector<std::uint8_t> makeJpeg(int width, int height, int components,
                                          const std::vector<std::uint8_t>& samples) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Full colour resolution, so that flat blocks come back flat.
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width * components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) + stride * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace flitool::testing

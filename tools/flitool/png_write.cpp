/*
 * Writes a picture of palette indices as an 8-bit palette PNG, each pixel enlarged to a square
 * block. Both public functions go through writePng and differ only in how the palette's levels are
 * read. writePng checks the sizes, builds the colour table and the enlarged rows, and lets
 * writeRows drive libpng, whose output gathers in a byte vector. An error inside libpng jumps back
 * to writeRows and leaves its message in PngTarget; a finished PNG goes on to writeFileAtomically.
 */
#include "tools/flitool/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include "cinaro/fli/colour_levels.h"
#include "tools/flitool/output_file.h"

namespace flitool {

namespace {

// Serves libpng both as I/O pointer and as error pointer. The message is a fixed array, so the
// error callback needs no allocation; while it is empty, writePng falls back to a general message.
struct PngTarget {
    std::vector<std::uint8_t>* bytes = nullptr;
    char message[200] = {};
};

void appendPngBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    // No exception may cross libpng's C frames.
    try {
        target->bytes->insert(target->bytes->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// A null flush function would make libpng fall back to its stdio one, which takes the I/O pointer
// for a FILE.
void flushNothing(png_structp) {}

// libpng does not allow an error callback to return, so this one jumps to the setjmp in writeRows.
// The message is copied first, cut to 199 characters if longer.
void onPngError(png_structp png, png_const_charp msg) {
    auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    std::snprintf(target->message, sizeof target->message, "%s", msg);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Only plain data lives between setjmp and longjmp here, so nothing with a
// destructor is skipped by an error.
bool writeRows(PngTarget& target, png_bytep* rows, png_uint_32 width, png_uint_32 height,
               const png_color* colours) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, onPngError, onPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in the libpng calls below comes back here as a nonzero result. Both pointers are
    // set before this point and stay unchanged until the final destroy, so they still hold after
    // the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &target, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace {

bool writePng(const std::string& path, std::span<const std::uint8_t> pixels, int width, int height,
              std::span<const std::uint8_t> palette, bool sixBit, int scale, std::string& error) {
    // The products are taken in size_t, so large sides do not overflow int. Surplus pixels or
    // palette bytes are ignored; 768 is 256 colours of three levels.
    if (width <= 0 || height <= 0 || scale <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
        palette.size() < 768) {
        error = "bad picture dimensions";
        return false;
    }
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        auto level = [&](int at) {
            return sixBit ? cinaro::expandDacLevel(palette[at]) : palette[at];
        };
        colours[i].red = level(3 * i);
        colours[i].green = level(3 * i + 1);
        colours[i].blue = level(3 * i + 2);
    }
    const std::size_t outWidth = static_cast<std::size_t>(width) * static_cast<std::size_t>(scale);
    const std::size_t outHeight =
        static_cast<std::size_t>(height) * static_cast<std::size_t>(scale);
    // Each source line is widened once; its `scale` output rows share it.
    std::vector<std::uint8_t> wide(outWidth * static_cast<std::size_t>(height));
    // With width 320 and scale 2, outWidth is 640: x 0 and 1 read source pixel 0, and x 639 reads
    // pixel 319.
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < outWidth; ++x)
            wide[static_cast<std::size_t>(y) * outWidth + x] =
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       x / static_cast<std::size_t>(scale)];
    std::vector<png_bytep> rows(outHeight);
    for (std::size_t r = 0; r < outHeight; ++r)
        rows[r] = wide.data() + (r / static_cast<std::size_t>(scale)) * outWidth;

    // The whole PNG is made in memory first, so that the file appears
    // whole or not at all.
    std::vector<std::uint8_t> bytes;
    PngTarget target;
    target.bytes = &bytes;
    if (!writeRows(target, rows.data(), static_cast<png_uint_32>(outWidth),
                   static_cast<png_uint_32>(outHeight), colours)) {
        error = target.message[0] ? target.message : "the PNG cannot be made";
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}

}  // namespace

bool writeIndexedPng(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                     int height, std::span<const std::uint8_t> palette, int scale,
                     std::string& error) {
    return writePng(path, pixels, width, height, palette, true, scale, error);
}

bool writeIndexedPng8(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                      int height, std::span<const std::uint8_t> palette, int scale,
                      std::string& error) {
    return writePng(path, pixels, width, height, palette, false, scale, error);
}

}  // namespace flitool

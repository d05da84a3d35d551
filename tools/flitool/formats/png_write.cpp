/*
 * Writes 256-colour pictures as palette PNGs through libpng, enlarged by a whole factor. Both
 * public functions lead to writePng, which checks the sizes, builds the colour table and opens the
 * output, then lets writeRows run the libpng calls. libpng hands its bytes to appendPngBytes,
 * which passes them to the OutputFile. Any libpng error jumps back into writeRows, which frees the
 * libpng structures and returns false, so the file is committed only after a complete picture.
 */
#include "tools/flitool/formats/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include "cinaro/fli/colour_levels.h"
#include "tools/flitool/containers/png_aspect.h"
#include "tools/flitool/files/output_file.h"

namespace flitool {

namespace {

// Shared by the write and error callbacks, which libpng gives only a plain pointer. `error` takes
// the file's own reason and `message` takes libpng's text.
struct PngTarget {
    OutputFile* file = nullptr;
    std::string* error = nullptr;
    char message[200] = {};
};

// The PNG goes to its temporary file as libpng makes it.
void appendPngBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    // No exception may cross libpng's C frames.
    bool written = false;
    try {
        written = target->file->write({data, count}, *target->error);
    } catch (const std::bad_alloc&) {
        *target->error = "out of memory";
    }
    // png_error does not return: it goes through onPngError to the setjmp in writeRows. It is
    // called outside the try block, once the exception has been dealt with.
    if (!written)
        png_error(png, target->error->c_str());
}

// Given to libpng in place of null, for which it would use its own flush, and that one takes the
// io pointer for a FILE.
void flushNothing(png_structp) {}

// libpng requires that an error handler never returns, hence the jump. The text is copied first,
// into a fixed array that needs no allocation and cuts off a longer message.
void onPngError(png_structp png, png_const_charp msg) {
    auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    std::snprintf(target->message, sizeof target->message, "%s", msg);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The rows `scale` times wider and taller than `pixels`, each widened once
// into `wide` as it is written.
struct ScaledRows {
    const std::uint8_t* pixels = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t scale = 1;
    std::uint8_t* wide = nullptr;
    model::PixelAspect aspect;
};

// Only plain data lives between setjmp and longjmp here, so nothing with a
// destructor is skipped by an error.
bool writeRows(PngTarget& target, const ScaledRows& rows, const png_color* colours) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, onPngError, onPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Errors raised from here on arrive at this point a second time with a nonzero value. png and
    // info are not changed after setjmp, so both still hold valid pointers for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &target, appendPngBytes, flushNothing);
    const std::size_t outWidth = rows.width * rows.scale;
    png_set_IHDR(png, info, static_cast<png_uint_32>(outWidth),
                 static_cast<png_uint_32>(rows.height * rows.scale), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The table always has 256 entries, so every byte value in the pixels has a colour.
    png_set_PLTE(png, info, colours, 256);
    // Square pixels need no word: a viewer takes them as square anyway.
    if (rows.aspect.width != rows.aspect.height)
        containers::setPngPixelAspect(png, info, rows.aspect);
    png_write_info(png, info);
    for (std::size_t y = 0; y < rows.height; ++y) {
        const std::uint8_t* source = rows.pixels + y * rows.width;
        const std::uint8_t* row = source;
        if (rows.scale > 1) {
            // Dividing by the scale repeats each pixel: at scale 3, output columns 0 to 2 read
            // source column 0 and columns 3 to 5 read column 1.
            for (std::size_t x = 0; x < outWidth; ++x)
                rows.wide[x] = source[x / rows.scale];
            row = rows.wide;
        }
        // The same row is sent `scale` times, which gives the height promised in the IHDR. At
        // scale 1 it is the source row itself, and `wide` is not used.
        for (std::size_t repeat = 0; repeat < rows.scale; ++repeat)
            png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace {

bool writePng(const std::string& path, std::span<const std::uint8_t> pixels, int width, int height,
              std::span<const std::uint8_t> palette, bool sixBit, int scale,
              model::PixelAspect aspect, std::string& error) {
    // The signs are tested before the casts to size_t, where a negative number would turn into a
    // huge one. 768 is 256 colours of three levels each.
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
        // Colour i takes three bytes in a row, so colour 5 reads bytes 15, 16 and 17.
        colours[i].red = level(3 * i);
        colours[i].green = level(3 * i + 1);
        colours[i].blue = level(3 * i + 2);
    }
    // One widened row at a time: memory stays at the picture and one row
    // of the output, whatever the scale.
    std::vector<std::uint8_t> wide(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(scale));
    const ScaledRows rows{pixels.data(),
                          static_cast<std::size_t>(width),
                          static_cast<std::size_t>(height),
                          static_cast<std::size_t>(scale),
                          wide.data(),
                          aspect};
    // The output appears whole or not at all.
    OutputFile file;
    if (!file.open(path, error))
        return false;
    // Emptied so that text found after a failure can only come from a failed file write, which
    // then takes precedence over libpng's message.
    error.clear();
    PngTarget target;
    target.file = &file;
    target.error = &error;
    if (!writeRows(target, rows, colours)) {
        if (error.empty())
            error = target.message[0] ? target.message : "the PNG cannot be made";
        // Leaving without commit() means the output path does not get the partial picture.
        return false;
    }
    return file.commit(error);
}

}  // namespace

bool writeIndexedPng(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                     int height, std::span<const std::uint8_t> palette, int scale,
                     std::string& error, model::PixelAspect aspect) {
    return writePng(path, pixels, width, height, palette, true, scale, aspect, error);
}

bool writeIndexedPng8(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                      int height, std::span<const std::uint8_t> palette, int scale,
                      std::string& error, model::PixelAspect aspect) {
    return writePng(path, pixels, width, height, palette, false, scale, aspect, error);
}

}  // namespace flitool

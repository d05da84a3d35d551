#include "tools/flitool/pictures/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <unordered_map>

#include "tools/flitool/files/input_file.h"

namespace flitool {

namespace {

using cinaro::kPixelCount;
using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

// The largest chunk libpng may hold whole. The chunks read are small (a
// palette is 768 bytes); row buffers are not held to it, so rows of the
// widest FLC picture (8192 pixels of 8 bytes) are read too.
constexpr png_alloc_size_t kPngChunkMallocMax = 64 * 1024;

std::string sizeText(unsigned long width, unsigned long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// 320x200 only, or with `anySize` any size up to FLC's cap. A side of 0 is
// left to libpng, which refuses it as a malformed header.
bool pngSizeWanted(unsigned long width, unsigned long height, bool anySize) {
    if (!anySize)
        return width == kScreenWidth && height == kScreenHeight;
    return width <= cinaro::kFlcMaxSide && height <= cinaro::kFlcMaxSide;
}

std::string pngSizeRefusal(unsigned long width, unsigned long height, bool anySize) {
    if (!anySize)
        return "is " + sizeText(width, height) + " pixels, not 320x200";
    return "is " + sizeText(width, height) + " pixels, over the " +
           sizeText(cinaro::kFlcMaxSide, cinaro::kFlcMaxSide) + " limit";
}

// ---- PNG ----

struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    std::string error;
};

enum class PngLayout { Palette, Grey, Colour };

struct PngPicture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    PngLayout layout = PngLayout::Colour;
    int greyBits = 8;
    std::vector<std::uint8_t> palette;  // 8-bit red, green, blue triples
    // 1 byte a pixel, or 3 for Colour. It may come in holding a buffer of
    // the right size, which is then written over, not cleared first.
    std::vector<std::uint8_t> samples;
    bool decoded = false;  // the picture's size was wanted and its rows are in
    std::vector<png_bytep> rows;
    int paletteEntries = 0;
    std::uint8_t entries[3 * 256] = {};  // the palette as it comes
};

void pngFailed(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp) {}

// One picture on its way through libpng's progressive reader, which is fed
// the file piece by piece and hands each row over as it is complete; so the
// reading stops at the picture's last row, however much the file holds
// behind it (a compressed stream that goes on would cost CPU to inflate).
struct PngJob {
    PngSource* source = nullptr;
    PngPicture* picture = nullptr;
    bool anySize = false;
    bool unread = false;  // a size the caller does not want: nothing decoded
    bool done = false;    // the last row of the last pass is in
    int passes = 1;
};

void pngHaveInfo(png_structp png, png_infop info) {
    auto* job = static_cast<PngJob*>(png_get_progressive_ptr(png));
    PngPicture* picture = job->picture;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &picture->width, &picture->height, &bitDepth, &colourType, nullptr,
                 nullptr, nullptr);
    if (!pngSizeWanted(picture->width, picture->height, job->anySize)) {
        job->unread = true;
        return;
    }
    std::size_t bytesPerPixel = 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        picture->layout = PngLayout::Palette;
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0)
            png_error(png, "the palette is missing");
        picture->paletteEntries = std::min(count, 256);
        for (int i = 0; i < picture->paletteEntries; ++i) {
            picture->entries[3 * i] = entries[i].red;
            picture->entries[3 * i + 1] = entries[i].green;
            picture->entries[3 * i + 2] = entries[i].blue;
        }
        png_set_packing(png);
    } else if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) {
        picture->layout = PngLayout::Grey;
        picture->greyBits = bitDepth;
        png_set_packing(png);
    } else {
        picture->layout = PngLayout::Colour;
        bytesPerPixel = 3;
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
    }
    job->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != bytesPerPixel * picture->width)
        png_error(png, "unexpected row layout");
    // No exception may cross libpng's C frames.
    try {
        picture->palette.assign(picture->entries, picture->entries + 3 * picture->paletteEntries);
        picture->samples.resize(rowBytes * picture->height);
        picture->rows.resize(picture->height);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < picture->height; ++y)
        picture->rows[y] = picture->samples.data() + rowBytes * y;
    picture->decoded = true;
}

void pngHaveRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    auto* job = static_cast<PngJob*>(png_get_progressive_ptr(png));
    if (job->unread || number >= job->picture->height)
        return;
    if (row)
        png_progressive_combine_row(png, job->picture->rows[number], row);
    if (pass == job->passes - 1 && number + 1 == job->picture->height)
        job->done = true;
}

// Everything that outlives a longjmp from libpng lives behind the
// pointers, none of it in this function's own variables.
// With `anySize` clear only 320x200 pictures are read; with it set any
// picture up to FLC's cap. Other sizes come back unread, for the caller to
// name.
bool decodePng(PngSource* source, PngPicture* picture, bool anySize = false) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, pngFailed, pngWarned);
    if (!png) {
        source->error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        source->error = "out of memory";
        return false;
    }
    PngJob job;
    job.source = source;
    job.picture = picture;
    job.anySize = anySize;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_progressive_read_fn(png, &job, pngHaveInfo, pngHaveRow, nullptr);
    // Only IHDR, PLTE, tRNS, IDAT and IEND are read; every other chunk is
    // skipped unread, whatever length it declares.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // What one picture needs and no more: a palette of 768 bytes is the
    // largest chunk held in memory, image data is inflated as it streams.
    if (anySize)
        png_set_user_limits(png, cinaro::kFlcMaxSide, cinaro::kFlcMaxSide);
    else
        png_set_user_limits(png, kScreenWidth, kScreenHeight);
    png_set_chunk_cache_max(png, 16);
    png_set_chunk_malloc_max(png, kPngChunkMallocMax);
    constexpr std::size_t kPiece = 4096;
    while (!job.done && !job.unread && source->pos < source->bytes.size()) {
        const std::size_t n = std::min(kPiece, source->bytes.size() - source->pos);
        png_process_data(png, info, const_cast<png_bytep>(source->bytes.data() + source->pos), n);
        source->pos += n;
    }
    if (!job.done && !job.unread)
        png_error(png, "the file ends early");
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The size from the header first, so that a size the caller does not
// want is refused before libpng allocates anything for the picture; then
// the picture itself.
bool readPngOfSize(std::span<const std::uint8_t> bytes, bool anySize, PngPicture& png,
                   std::string& error) {
    if (const auto declared = pngDeclaredSize(bytes);
        declared && !pngSizeWanted(declared->width, declared->height, anySize)) {
        error = pngSizeRefusal(declared->width, declared->height, anySize);
        return false;
    }
    PngSource source{bytes, 0, {}};
    if (!decodePng(&source, &png, anySize)) {
        error = "is not a readable PNG (" + source.error + ")";
        return false;
    }
    if (!png.decoded) {
        error = pngSizeRefusal(png.width, png.height, anySize);
        return false;
    }
    return true;
}

// Pixels past a short palette are shown as the entries past it, which the
// picture leaves black.
void notePastPalette(const PngPicture& png, std::string* warning) {
    if (!warning || png.layout != PngLayout::Palette)
        return;
    const std::uint8_t highest = *std::max_element(png.samples.begin(), png.samples.end());
    if (highest >= png.paletteEntries)
        *warning = "pixels use index " + std::to_string(highest) + ", past the " +
                   std::to_string(png.paletteEntries) + "-entry palette; entries past it are black";
}

}  // namespace

std::optional<PngSize> pngDeclaredSize(std::span<const std::uint8_t> bytes) {
    // The signature, then IHDR's length and type; its width and height are
    // big-endian 32-bit numbers at offsets 16 and 20.
    if (bytes.size() < 24 || sniffImageFormat(bytes) != ImageFormat::Png ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return PngSize{png_get_uint_32(bytes.data() + 16), png_get_uint_32(bytes.data() + 20)};
}

std::optional<std::vector<std::uint8_t>> readPictureFile(const std::string& path,
                                                         std::size_t maxPngBytes,
                                                         ImageFormat& format, std::string& error) {
    InputFile in;
    std::vector<std::uint8_t> bytes;
    if (!in.open(path, error) || !in.readMore(bytes, 8, error))
        return std::nullopt;
    format = sniffImageFormat(bytes);
    if (format == ImageFormat::Unknown)
        return bytes;
    const std::size_t cap = format == ImageFormat::Png ? maxPngBytes : kMaxGifFileBytes;
    if (in.size() > cap) {
        error = "is larger than " + std::to_string(cap) + " bytes, far more than a " +
                (format == ImageFormat::Png ? "PNG" : "GIF") + " picture can use";
        return std::nullopt;
    }
    bytes.reserve(static_cast<std::size_t>(in.size()));
    if (!in.readMore(bytes, cap - bytes.size(), error))
        return std::nullopt;
    return bytes;
}

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0)
        return ImageFormat::Png;
    if (bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                              std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        return ImageFormat::Gif;
    return ImageFormat::Unknown;
}

bool readPng(std::span<const std::uint8_t> bytes, ColourIndexer& indexer, Picture& picture,
             std::string& error, std::string* warning) {
    PngPicture png;
    // Indices are decoded straight into the picture's own pixels: every
    // row of a whole picture is written, so nothing needs clearing first.
    png.samples = std::move(picture.pixels);
    const bool read = readPngOfSize(bytes, false, png, error);
    if (read)
        notePastPalette(png, warning);
    if (!read || png.layout == PngLayout::Colour) {
        picture.pixels.assign(kPixelCount, 0);
        if (!read)
            return false;
    } else {
        picture.pixels = std::move(png.samples);
    }
    picture.palette.fill(0);
    switch (png.layout) {
        case PngLayout::Palette: {
            std::transform(png.palette.begin(), png.palette.end(), picture.palette.begin(),
                           level8To6);
            return true;
        }
        case PngLayout::Grey: {
            const int top = (1 << png.greyBits) - 1;
            for (int v = 0; v <= top; ++v) {
                const auto grey = level8To6(static_cast<std::uint8_t>((v * 255 + top / 2) / top));
                std::fill_n(picture.palette.begin() + 3 * v, 3, grey);
            }
            return true;
        }
        case PngLayout::Colour:
            break;
    }
    std::vector<std::uint32_t> colours(kPixelCount);
    for (std::size_t i = 0; i < kPixelCount; ++i) {
        const std::uint8_t* rgb = png.samples.data() + 3 * i;
        colours[i] = packColour6(level8To6(rgb[0]), level8To6(rgb[1]), level8To6(rgb[2]));
    }
    if (!indexer.index(colours, {}, picture)) {
        error = kTooManyColours;
        return false;
    }
    return true;
}

bool readPngAnySize(std::span<const std::uint8_t> bytes, cinaro::FlcPicture& picture,
                    std::string& error, std::string* warning) {
    PngPicture png;
    if (!readPngOfSize(bytes, true, png, error))
        return false;
    notePastPalette(png, warning);
    picture.width = static_cast<int>(png.width);
    picture.height = static_cast<int>(png.height);
    picture.palette.fill(0);
    switch (png.layout) {
        case PngLayout::Palette:
            picture.pixels = std::move(png.samples);
            std::copy_n(png.palette.begin(), std::min(png.palette.size(), picture.palette.size()),
                        picture.palette.begin());
            return true;
        case PngLayout::Grey: {
            picture.pixels = std::move(png.samples);
            const int top = (1 << png.greyBits) - 1;
            for (int v = 0; v <= top; ++v)
                std::fill_n(picture.palette.begin() + 3 * v, 3,
                            static_cast<std::uint8_t>((v * 255 + top / 2) / top));
            return true;
        }
        case PngLayout::Colour:
            break;
    }
    // Indices in the order of each colour's first pixel.
    const std::size_t count = std::size_t{png.width} * png.height;
    std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
    picture.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* rgb = png.samples.data() + 3 * i;
        const std::uint32_t colour = (std::uint32_t{rgb[0]} << 16) | (rgb[1] << 8) | rgb[2];
        auto [at, added] = indexOf.try_emplace(colour, static_cast<std::uint8_t>(indexOf.size()));
        if (added) {
            if (indexOf.size() > 256) {
                error = kTooManyColours;
                return false;
            }
            std::copy_n(rgb, 3, picture.palette.begin() + 3 * at->second);
        }
        picture.pixels[i] = at->second;
    }
    return true;
}

}  // namespace flitool

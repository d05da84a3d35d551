#include "tools/flitool/image_input.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <unordered_map>

namespace flitool {

namespace {

using cinaro::kPixelCount;
using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

constexpr std::size_t kColourSpace = std::size_t{1} << 18;

std::string sizeText(unsigned long width, unsigned long height) {
    return std::to_string(width) + "x" + std::to_string(height);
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
    std::vector<std::uint8_t> samples;  // 1 byte a pixel, or 3 for Colour
    std::vector<png_bytep> rows;
};

void pngFailed(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp) {}

void pngReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes.size() - source->pos < count) png_error(png, "the file ends early");
    std::memcpy(out, source->bytes.data() + source->pos, count);
    source->pos += count;
}

// Everything that outlives a longjmp from libpng lives behind the two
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
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, pngReadBytes);
    png_read_info(png, info);
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &picture->width, &picture->height, &bitDepth, &colourType, nullptr,
                 nullptr, nullptr);
    const bool wanted = anySize
                            ? picture->width >= 1 && picture->height >= 1 &&
                                  picture->width <= cinaro::kFlcMaxSide &&
                                  picture->height <= cinaro::kFlcMaxSide
                            : picture->width == kScreenWidth && picture->height == kScreenHeight;
    if (!wanted) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    std::size_t bytesPerPixel = 1;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        picture->layout = PngLayout::Palette;
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0) png_error(png, "the palette is missing");
        for (int i = 0; i < count && i < 256; ++i)
            picture->palette.insert(picture->palette.end(), {entries[i].red, entries[i].green, entries[i].blue});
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
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != bytesPerPixel * picture->width)
        png_error(png, "unexpected row layout");
    picture->samples.resize(rowBytes * picture->height);
    picture->rows.resize(picture->height);
    for (png_uint_32 y = 0; y < picture->height; ++y)
        picture->rows[y] = picture->samples.data() + rowBytes * y;
    png_read_image(png, picture->rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- GIF ----

std::vector<std::uint8_t> levels6(std::span<const std::uint8_t> table) {
    std::vector<std::uint8_t> out(table.size());
    std::transform(table.begin(), table.end(), out.begin(), level8To6);
    return out;
}

std::uint32_t colourAt(std::span<const std::uint8_t> table6, unsigned index) {
    // Indices beyond the table show black.
    if (3 * std::size_t{index} + 2 >= table6.size()) return 0;
    return packColour6(table6[3 * index], table6[3 * index + 1], table6[3 * index + 2]);
}

}  // namespace

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return ImageFormat::Png;
    if (bytes.size() >= 6 &&
        (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        return ImageFormat::Gif;
    return ImageFormat::Unknown;
}

ColourIndexer::ColourIndexer() : current_(kColourSpace, -1) {}

bool ColourIndexer::index(std::span<const std::uint32_t> colours, std::span<const std::uint8_t> preferred,
                          Picture& picture) {
    // Distinct colours in the order of their first pixel.
    std::vector<std::int16_t> seen(kColourSpace, -1);
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t colour : colours) {
        if (seen[colour] >= 0) continue;
        if (distinct.size() == 256) return false;
        seen[colour] = static_cast<std::int16_t>(distinct.size());
        distinct.push_back(colour);
    }

    std::array<bool, 256> taken{};
    std::vector<int> assigned(distinct.size(), -1);
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        const int before = current_[distinct[k]];
        if (before >= 0 && !taken[before]) {
            assigned[k] = before;
            taken[before] = true;
        }
    }
    const std::size_t preferredEntries = std::min<std::size_t>(preferred.size() / 3, 256);
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        if (assigned[k] >= 0) continue;
        for (std::size_t j = 0; j < preferredEntries; ++j) {
            if (colourAt(preferred, static_cast<unsigned>(j)) != distinct[k]) continue;
            if (!taken[j]) {
                assigned[k] = static_cast<int>(j);
                taken[j] = true;
            }
            break;
        }
    }
    int nextFree = 0;
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        if (assigned[k] >= 0) continue;
        while (taken[nextFree]) ++nextFree;
        assigned[k] = nextFree;
        taken[nextFree] = true;
    }

    for (std::uint32_t colour : currentColours_) current_[colour] = -1;
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        const std::uint32_t colour = distinct[k];
        current_[colour] = static_cast<std::int16_t>(assigned[k]);
        std::uint8_t* entry = palette_.data() + 3 * assigned[k];
        entry[0] = static_cast<std::uint8_t>(colour >> 12);
        entry[1] = static_cast<std::uint8_t>((colour >> 6) & 63);
        entry[2] = static_cast<std::uint8_t>(colour & 63);
    }
    currentColours_ = std::move(distinct);
    picture.palette = palette_;
    for (std::size_t i = 0; i < colours.size() && i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<std::uint8_t>(current_[colours[i]]);
    return true;
}

bool readPng(std::span<const std::uint8_t> bytes, ColourIndexer& indexer, Picture& picture,
             std::string& error) {
    PngSource source{bytes, 0, {}};
    PngPicture png;
    if (!decodePng(&source, &png)) {
        error = "is not a readable PNG (" + source.error + ")";
        return false;
    }
    if (png.width != kScreenWidth || png.height != kScreenHeight) {
        error = "is " + sizeText(png.width, png.height) + " pixels, not 320x200";
        return false;
    }
    picture.palette.fill(0);
    switch (png.layout) {
    case PngLayout::Palette:
        picture.pixels = png.samples;
        std::transform(png.palette.begin(), png.palette.end(), picture.palette.begin(), level8To6);
        return true;
    case PngLayout::Grey: {
        picture.pixels = png.samples;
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
        error = "has more than 256 colours";
        return false;
    }
    return true;
}

bool composeGif(const GifFile& gif,
                const std::function<void(const Picture&, std::uint16_t delayCs)>& frame,
                std::string& error) {
    if (gif.width != kScreenWidth || gif.height != kScreenHeight) {
        error = "has a logical screen of " + sizeText(gif.width, gif.height) + " pixels, not 320x200";
        return false;
    }
    const std::vector<std::uint8_t> global6 = levels6(gif.globalTable);
    // With one colour table for every image the indices themselves can be
    // composed, and the picture keeps the file's own palette order.
    const bool sameTable =
        !gif.globalTable.empty() &&
        std::all_of(gif.images.begin(), gif.images.end(), [&](const GifImage& image) {
            return image.localTable.empty() || image.localTable == gif.globalTable;
        });
    const std::uint32_t background =
        sameTable ? gif.backgroundIndex : colourAt(global6, gif.backgroundIndex);

    std::vector<std::uint32_t> canvas(kPixelCount, background);
    std::vector<std::uint32_t> saved;
    ColourIndexer indexer;
    Picture picture;
    if (sameTable) std::copy_n(global6.begin(), std::min(global6.size(), picture.palette.size()), picture.palette.begin());

    for (std::size_t n = 0; n < gif.images.size(); ++n) {
        const GifImage& image = gif.images[n];
        const std::vector<std::uint8_t> local6 = levels6(image.localTable);
        const std::vector<std::uint8_t>& table6 = image.localTable.empty() ? global6 : local6;
        if (table6.empty()) {
            error = "image " + std::to_string(n + 1) + " has no colour table";
            return false;
        }
        if (image.disposal == GifDisposal::RestorePrevious) saved = canvas;
        const int right = std::min<int>(image.left + image.width, kScreenWidth);
        const int bottom = std::min<int>(image.top + image.height, kScreenHeight);
        for (int y = image.top; y < bottom; ++y) {
            const std::uint8_t* row = image.indices.data() + std::size_t{image.width} * (y - image.top);
            for (int x = image.left; x < right; ++x) {
                const unsigned index = row[x - image.left];
                if (static_cast<int>(index) == image.transparentIndex) continue;
                canvas[std::size_t{kScreenWidth} * y + x] = sameTable ? index : colourAt(table6, index);
            }
        }

        if (sameTable) {
            std::transform(canvas.begin(), canvas.end(), picture.pixels.begin(),
                           [](std::uint32_t v) { return static_cast<std::uint8_t>(v); });
        } else if (!indexer.index(canvas, table6, picture)) {
            error = "frame " + std::to_string(n + 1) + " shows more than 256 colours at once";
            return false;
        }
        frame(picture, image.delayCs);

        if (image.disposal == GifDisposal::RestoreBackground && image.left < right) {
            for (int y = image.top; y < bottom; ++y)
                std::fill(canvas.begin() + kScreenWidth * y + image.left,
                          canvas.begin() + kScreenWidth * y + right, background);
        } else if (image.disposal == GifDisposal::RestorePrevious) {
            canvas = saved;
        }
    }
    return true;
}

bool readPngAnySize(std::span<const std::uint8_t> bytes, cinaro::FlcPicture& picture,
                    std::string& error) {
    PngSource source{bytes, 0, {}};
    PngPicture png;
    if (!decodePng(&source, &png, true)) {
        error = "is not a readable PNG (" + source.error + ")";
        return false;
    }
    if (png.samples.empty()) {
        error = "is " + sizeText(png.width, png.height) + " pixels, over the " +
                std::to_string(cinaro::kFlcMaxSide) + "x" + std::to_string(cinaro::kFlcMaxSide) +
                " limit";
        return false;
    }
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
                error = "has more than 256 colours";
                return false;
            }
            std::copy_n(rgb, 3, picture.palette.begin() + 3 * at->second);
        }
        picture.pixels[i] = at->second;
    }
    return true;
}

}  // namespace flitool

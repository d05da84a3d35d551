#include "tools/flitool/image_input.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <unordered_map>

#include "tools/flitool/input_file.h"

namespace flitool {

namespace {

using cinaro::kPixelCount;
using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

constexpr std::size_t kColourSpace = std::size_t{1} << 18;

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

// ---- GIF ----

std::vector<std::uint8_t> levels6(std::span<const std::uint8_t> table) {
    std::vector<std::uint8_t> out(table.size());
    std::transform(table.begin(), table.end(), out.begin(), level8To6);
    return out;
}

std::uint32_t colourAt(std::span<const std::uint8_t> table6, unsigned index) {
    // Indices beyond the table show black.
    if (3 * std::size_t{index} + 2 >= table6.size())
        return 0;
    return packColour6(table6[3 * index], table6[3 * index + 1], table6[3 * index + 2]);
}

}  // namespace

std::optional<PngSize> pngDeclaredSize(std::span<const std::uint8_t> bytes) {
    // The signature, then IHDR's length and type; its width and height are
    // big-endian 32-bit numbers at offsets 16 and 20.
    if (bytes.size() < 24 || sniffImageFormat(bytes) != ImageFormat::Png ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned long>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
               (bytes[at + 2] << 8) | bytes[at + 3];
    };
    return PngSize{be32(16), be32(20)};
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

ColourIndexer::ColourIndexer() : current_(kColourSpace, -1) {}

bool ColourIndexer::index(std::span<const std::uint32_t> colours,
                          std::span<const std::uint8_t> preferred, Picture& picture) {
    // Distinct colours in the order of their first pixel.
    std::vector<std::int16_t> seen(kColourSpace, -1);
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t colour : colours) {
        if (seen[colour] >= 0)
            continue;
        if (distinct.size() == 256)
            return false;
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
        if (assigned[k] >= 0)
            continue;
        for (std::size_t j = 0; j < preferredEntries; ++j) {
            if (colourAt(preferred, static_cast<unsigned>(j)) != distinct[k])
                continue;
            if (!taken[j]) {
                assigned[k] = static_cast<int>(j);
                taken[j] = true;
            }
            break;
        }
    }
    int nextFree = 0;
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        if (assigned[k] >= 0)
            continue;
        while (taken[nextFree])
            ++nextFree;
        assigned[k] = nextFree;
        taken[nextFree] = true;
    }

    for (std::uint32_t colour : currentColours_)
        current_[colour] = -1;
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

namespace {

// Composes images one at a time onto the logical screen, as a viewer shows
// them; memory is the screen, a saved copy of it and one picture.
class GifComposer {
  public:
    GifComposer(const GifFile& screen, bool sameTable)
        : sameTable_(sameTable), global6_(levels6(screen.globalTable)) {
        background_ =
            sameTable ? screen.backgroundIndex : colourAt(global6_, screen.backgroundIndex);
        canvas_.assign(kPixelCount, background_);
        if (sameTable)
            std::copy_n(global6_.begin(), std::min(global6_.size(), picture_.palette.size()),
                        picture_.palette.begin());
    }

    // Starts image `number` (from 1); false when it cannot be shown.
    bool begin(const GifImage& image, std::size_t number, std::string& error) {
        image_ = &image;
        local6_ = levels6(image.localTable);
        table6_ = image.localTable.empty() ? &global6_ : &local6_;
        if (table6_->empty()) {
            error = "image " + std::to_string(number) + " has no colour table";
            return false;
        }
        if (image.disposal == GifDisposal::RestorePrevious)
            saved_ = canvas_;
        right_ = std::min<int>(image.left + image.width, kScreenWidth);
        return true;
    }

    // Row `y` of the current image, `image.width` indices; what lies
    // outside the screen is cut off.
    void row(std::size_t y, const std::uint8_t* indices) {
        const GifImage& image = *image_;
        const std::size_t screenY = image.top + y;
        if (screenY >= static_cast<std::size_t>(kScreenHeight))
            return;
        std::uint32_t* out = canvas_.data() + kScreenWidth * screenY;
        for (int x = image.left; x < right_; ++x) {
            const unsigned index = indices[x - image.left];
            if (static_cast<int>(index) == image.transparentIndex)
                continue;
            out[x] = sameTable_ ? index : colourAt(*table6_, index);
        }
    }

    // Ends the current image: the frame as shown, then its disposal.
    bool end(std::size_t number, Picture& picture, ColourIndexer& indexer, std::string& error) {
        const GifImage& image = *image_;
        if (sameTable_) {
            std::transform(canvas_.begin(), canvas_.end(), picture_.pixels.begin(),
                           [](std::uint32_t v) { return static_cast<std::uint8_t>(v); });
        } else if (!indexer.index(canvas_, *table6_, picture_)) {
            error = "frame " + std::to_string(number) + " shows more than 256 colours at once";
            return false;
        }
        picture = picture_;
        const int bottom = std::min<int>(image.top + image.height, kScreenHeight);
        if (image.disposal == GifDisposal::RestoreBackground && image.left < right_) {
            for (int y = image.top; y < bottom; ++y)
                std::fill(canvas_.begin() + kScreenWidth * y + image.left,
                          canvas_.begin() + kScreenWidth * y + right_, background_);
        } else if (image.disposal == GifDisposal::RestorePrevious) {
            canvas_ = saved_;
        }
        return true;
    }

  private:
    bool sameTable_;
    std::vector<std::uint8_t> global6_;
    std::vector<std::uint8_t> local6_;
    const std::vector<std::uint8_t>* table6_ = nullptr;
    std::uint32_t background_ = 0;
    std::vector<std::uint32_t> canvas_;
    std::vector<std::uint32_t> saved_;
    Picture picture_;
    const GifImage* image_ = nullptr;
    int right_ = 0;
};

bool screenUsable(const GifFile& gif, std::string& error) {
    if (gif.width == kScreenWidth && gif.height == kScreenHeight)
        return true;
    error = "has a logical screen of " + sizeText(gif.width, gif.height) + " pixels, not 320x200";
    return false;
}

// With one colour table for every image the indices themselves can be
// composed, and the picture keeps the file's own palette order.
bool oneTable(const GifFile& screen, const GifImage& image) {
    return !screen.globalTable.empty() &&
           (image.localTable.empty() || image.localTable == screen.globalTable);
}

}  // namespace

bool composeGif(const GifFile& gif,
                const std::function<void(const Picture&, std::uint16_t delayCs)>& frame,
                std::string& error) {
    if (!screenUsable(gif, error))
        return false;
    const bool sameTable = std::all_of(gif.images.begin(), gif.images.end(),
                                       [&](const GifImage& image) { return oneTable(gif, image); });
    GifComposer composer(gif, sameTable);
    ColourIndexer indexer;
    Picture picture;
    for (std::size_t n = 0; n < gif.images.size(); ++n) {
        const GifImage& image = gif.images[n];
        if (!composer.begin(image, n + 1, error))
            return false;
        for (std::size_t y = 0; y < image.height && image.width > 0; ++y)
            composer.row(y, image.indices.data() + y * image.width);
        if (!composer.end(n + 1, picture, indexer, error))
            return false;
        frame(picture, image.delayCs);
    }
    return true;
}

bool composeGif(std::span<const std::uint8_t> bytes,
                const std::function<void(const Picture&, std::uint16_t delayCs)>& frame,
                std::string& error, std::size_t maxFrames,
                const std::function<void(std::size_t frames)>& onFrameCount) {
    // A first walk decodes nothing: it refuses a screen the player cannot
    // show before any image is read, counts the frames and learns whether
    // every image shares one colour table.
    GifFile screen;
    bool sameTable = true;
    std::size_t images = 0;
    bool refused = false;
    const bool walked = walkGif(
        bytes, screen,
        [&](const GifFile& gif, std::string& why) {
            refused = !screenUsable(gif, why);
            return !refused;
        },
        [&](const GifImage& image, const GifCodes&, std::string& why) {
            sameTable = sameTable && oneTable(screen, image);
            if (++images > maxFrames) {
                why = "makes more than " + std::to_string(maxFrames) + " frames";
                refused = true;
                return false;
            }
            return true;
        },
        error);
    if (!walked) {
        if (!refused)
            error = "is not a readable GIF (" + error + ")";
        return false;
    }
    if (onFrameCount)
        onFrameCount(images);

    GifComposer composer(screen, sameTable);
    ColourIndexer indexer;
    Picture picture;
    std::size_t number = 0;
    return walkGif(
        bytes, screen, {},
        [&](const GifImage& image, const GifCodes& codes, std::string& why) {
            ++number;
            if (!composer.begin(image, number, why))
                return false;
            if (!decodeGifImageRows(
                    image, codes, number,
                    [&](std::size_t y, const std::uint8_t* row) { composer.row(y, row); }, why))
                return false;
            if (!composer.end(number, picture, indexer, why))
                return false;
            frame(picture, image.delayCs);
            return true;
        },
        error);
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

/*
 * Decodes a PNG held in memory through libpng, and separately cuts a descriptor's bytes into whole
 * PNG files without decoding them. For a decode, decodePng sets up libpng's callbacks and limits,
 * readPicture has the rows written straight into the picture's buffer, and expandIndices then
 * derives RGBA for palette pictures. PngStream instead walks chunk lengths: next() asks fill() for
 * as many bytes as the next step needs, and what was read past one picture stays in the buffer for
 * the following call.
 */
#include "tools/flitool/pictures/png_stream.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace flitool::pictures {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The largest chunk libpng may hold whole, as the other PNG input allows;
// image data is inflated as it streams and is not held to it.
constexpr png_alloc_size_t kPngChunkMallocMax = 64 * 1024;

// What one read asks the descriptor for.
constexpr std::size_t kReadPiece = 64 * 1024;

// Reached from libpng's callbacks as both the error pointer and the read pointer. It owns neither
// the picture nor the rows; both are locals of decodePng and must outlive the read.
struct PngReadJob {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    Picture* picture = nullptr;
    std::vector<png_bytep>* rows = nullptr;
    char message[200] = {};
};

// libpng requires that an error handler does not return, so the text is copied, cut to 199
// characters if longer, before the jump back to decodePng.
void onPngError(png_structp png, png_const_charp text) {
    auto* job = static_cast<PngReadJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", text);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* job = static_cast<PngReadJob*>(png_get_io_ptr(png));
    // `pos` never passes the size, so the subtraction cannot wrap, whereas `pos + count` might.
    if (job->bytes.size() - job->pos < count)
        png_error(png, "the file ends early");
    std::memcpy(out, job->bytes.data() + job->pos, count);
    job->pos += count;
}

// Sets up libpng's transforms and returns the bytes of one output pixel:
// 1 for palette indices, 4 for RGBA.
int chooseLayout(png_structp png, png_infop info, PngReadJob* job) {
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Packing gives each index its own byte: a 320-pixel row of 4-bit indices grows from 160
        // bytes to 320, as the stride in readPicture expects.
        if (depth < 8)
            png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        auto& palette = job->picture->indexed.emplace().paletteRgba;
        palette.resize(static_cast<std::size_t>(count) * 4);
        for (int i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * 4;
            palette[at] = entries[i].red;
            palette[at + 1] = entries[i].green;
            palette[at + 2] = entries[i].blue;
            // tRNS may list fewer alphas than the palette has entries; the rest are opaque. With 4
            // colours and 2 alphas, entries 2 and 3 get 255.
            palette[at + 3] = i < alphaCount ? alphas[i] : 255;
        }
        return 1;
    }
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    return 4;
}

// Everything that outlives a longjmp from libpng lives behind `job`, none of
// it in this function's own variables.
void readPicture(png_structp png, png_infop info, PngReadJob* job) {
    png_read_info(png, info);
    Picture& picture = *job->picture;
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    const int pixelBytes = chooseLayout(png, info, job);
    // Must precede png_read_update_info, which settles the row layout from the transforms
    // requested so far.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * pixelBytes;
    // The buffer is sized from `stride`, so longer rows from libpng would run past its end. A
    // 320-pixel RGBA row must be exactly 1280 bytes.
    if (png_get_rowbytes(png, info) != stride)
        png_error(png, "unexpected row layout");
    std::vector<std::uint8_t>& samples = picture.indexed ? picture.indexed->indices : picture.rgba;
    samples.resize(stride * static_cast<std::size_t>(picture.height));
    job->rows->resize(static_cast<std::size_t>(picture.height));
    // The pointers are taken only after `samples` has its final size, since a later resize could
    // move it.
    for (std::size_t y = 0; y < job->rows->size(); ++y)
        (*job->rows)[y] = samples.data() + y * stride;
    png_read_image(png, job->rows->data());
}

// The RGBA pixels of a palette picture.
void expandIndices(Picture& picture) {
    const auto& indexed = *picture.indexed;
    const std::size_t entries = indexed.paletteRgba.size() / 4;
    // The zero fill supplies the black for indices past the palette, which then need only their
    // alpha: index 20 with 16 entries becomes 0, 0, 0, 255.
    picture.rgba.assign(indexed.indices.size() * 4, 0);
    for (std::size_t i = 0; i < indexed.indices.size(); ++i) {
        std::uint8_t* out = picture.rgba.data() + 4 * i;
        const std::size_t index = indexed.indices[i];
        if (index < entries)
            std::memcpy(out, indexed.paletteRgba.data() + 4 * index, 4);
        else
            out[3] = 255;
    }
}

}  // namespace

std::optional<Picture> decodePng(std::span<const std::uint8_t> bytes, std::string& error) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kPngSignature, 8) != 0) {
        error = "is not a PNG file";
        return std::nullopt;
    }
    Picture picture;
    std::vector<png_bytep> rows;
    PngReadJob job;
    job.bytes = bytes;
    job.picture = &picture;
    job.rows = &rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null `info` covers failure of either create call.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return std::nullopt;
    }
    // Control returns here a second time when onPngError jumps. The picture, rows and job are
    // declared above, so they still exist then and are destroyed by the ordinary return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = std::string("is not a readable PNG (") + job.message + ")";
        return std::nullopt;
    }
    png_set_read_fn(png, &job, readPngBytes);
    // The count -1 covers the ancillary chunks libpng knows, though not tRNS, which chooseLayout
    // needs; 0 covers those it does not know.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // An oversized header fails inside png_read_info, before readPicture sizes any buffer.
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_cache_max(png, 16);
    png_set_chunk_malloc_max(png, kPngChunkMallocMax);
    try {
        readPicture(png, info, &job);
    } catch (const std::bad_alloc&) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "out of memory";
        return std::nullopt;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (picture.indexed)
        expandIndices(picture);
    return picture;
}

PngStream::PngStream(int fd, std::size_t maxPictureBytes)
    : fd_(fd), maxPictureBytes_(maxPictureBytes) {}

// False with `error` empty means the stream ended, so callers must clear `error` first and word
// that case themselves.
bool PngStream::fill(std::size_t wanted, std::string& error) {
    while (buffer_.size() - start_ < wanted) {
        if (ended_)
            return false;
        const std::size_t held = buffer_.size();
        buffer_.resize(held + kReadPiece);
        const ssize_t got = ::read(fd_, buffer_.data() + held, kReadPiece);
        if (got < 0) {
            buffer_.resize(held);
            if (errno == EINTR)
                continue;
            error = std::string("cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        // A pipe may return fewer bytes than asked; the loop continues until enough are held.
        buffer_.resize(held + static_cast<std::size_t>(got));
        if (got == 0)
            ended_ = true;
    }
    return true;
}

PngStream::Next PngStream::next(std::vector<std::uint8_t>& png, std::string& error) {
    error.clear();
    // What earlier pictures used goes, so memory stays at one picture.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
    const std::string which = "picture " + std::to_string(count_ + 1);
    if (!fill(8, error)) {
        if (!error.empty())
            return Next::Failed;
        // Nothing left is a proper end; one to seven leftover bytes are a picture cut short.
        if (buffer_.empty())
            return Next::End;
        error = "ends inside " + which;
        return Next::Failed;
    }
    if (std::memcmp(buffer_.data(), kPngSignature, 8) != 0) {
        error = "is not a stream of PNG pictures (" + which + " has no PNG signature)";
        return Next::Failed;
    }
    // `end` is the offset just past the last complete chunk. The 8 bytes wanted beyond it are the
    // next chunk's length and type.
    std::size_t end = 8;
    for (;;) {
        if (!fill(end + 8, error)) {
            if (error.empty())
                error = "ends inside " + which;
            return Next::Failed;
        }
        const std::uint32_t length = png_get_uint_32(buffer_.data() + end);
        const bool last = std::memcmp(buffer_.data() + end + 4, "IEND", 4) == 0;
        // A chunk length has 31 bits.
        if (length > 0x7FFFFFFFu) {
            error = "is not a stream of PNG pictures (" + which + " has a chunk of bad length)";
            return Next::Failed;
        }
        // The 12 bytes are length, type and CRC. IHDR, with 13 bytes of data, ends at 8 + 12 + 13
        // = 33. The cap is checked before the chunk's data is requested, so a huge declared length
        // does not grow the buffer.
        const std::size_t chunkEnd = end + 12 + length;
        if (chunkEnd > maxPictureBytes_) {
            error = "has a picture larger than " + std::to_string(maxPictureBytes_) + " bytes (" +
                    which + ")";
            return Next::Failed;
        }
        if (!fill(chunkEnd, error)) {
            if (error.empty())
                error = "ends inside " + which;
            return Next::Failed;
        }
        end = chunkEnd;
        if (last)
            break;
    }
    png.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end));
    // Bytes from here on belong to the next picture; the next call drops those before.
    start_ = end;
    ++count_;
    return Next::Picture;
}

}  // namespace flitool::pictures

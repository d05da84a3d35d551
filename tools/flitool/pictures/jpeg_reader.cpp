/*
 * Decodes a JPEG held in memory through libjpeg, whose fatal errors come back as a longjmp instead
 * of ending the process. The entry point owns the decompressor, the error state and the picture,
 * and sets the jump target before the first call that can fail. The decoding itself runs in a
 * helper that reaches them through pointers. Refusals, exceptions and jumps all end in the
 * decompressor being destroyed.
 */
#include "tools/flitool/pictures/jpeg_reader.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <new>
#include <vector>

namespace flitool::pictures {

namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, which the error
// handler casts to the whole struct.
struct JpegFailure {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    info->err->format_message(info, failure->message);
    // libjpeg requires that its error handler not return; the text is formatted first, while the
    // decompressor still exists.
    std::longjmp(failure->jump, 1);
}

// Corrupt-data warnings of a damaged scan are not fatal; the picture is
// decoded as far as it goes, as every viewer shows it.
void onJpegMessage(j_common_ptr, int) {}

struct JpegJob {
    std::span<const std::uint8_t> bytes;
    Picture* picture = nullptr;
    std::string* error = nullptr;
};

// Everything that outlives a longjmp lives behind `job`, none of it in this
// function's own variables.
bool decodeJpeg(jpeg_decompress_struct* info, JpegJob* job) {
    jpeg_mem_src(info, job->bytes.data(), static_cast<unsigned long>(job->bytes.size()));
    jpeg_read_header(info, TRUE);
    // The header is enough for these checks, and image buffers are allocated only from
    // jpeg_start_decompress on.
    if (info->image_width > static_cast<JDIMENSION>(kMaxPictureSide) ||
        info->image_height > static_cast<JDIMENSION>(kMaxPictureSide)) {
        *job->error = "is " + std::to_string(info->image_width) + "x" +
                      std::to_string(info->image_height) + " pixels, over the " +
                      std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide) +
                      " limit";
        return false;
    }
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
        *job->error = "is a CMYK JPEG, which is not read";
        return false;
    }
    // A libjpeg-turbo extension that writes four bytes a pixel with alpha at 255, so rows go
    // straight into the picture without a conversion step.
    info->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    Picture& picture = *job->picture;
    picture.width = static_cast<int>(info->output_width);
    picture.height = static_cast<int>(info->output_height);
    const std::size_t stride = std::size_t{info->output_width} * 4;
    picture.rgba.resize(stride * info->output_height);
    // libjpeg advances output_scanline as it delivers rows, which both moves the target line and
    // ends the loop.
    while (info->output_scanline < info->output_height) {
        JSAMPROW line = picture.rgba.data() + stride * info->output_scanline;
        jpeg_read_scanlines(info, &line, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

bool looksLikeJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<Picture> readJpeg(std::span<const std::uint8_t> bytes, std::string& error) {
    if (!looksLikeJpeg(bytes)) {
        error = "is not a JPEG file";
        return std::nullopt;
    }
    jpeg_decompress_struct info{};
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    // The handlers are replaced after jpeg_std_error, which would overwrite them with its
    // defaults.
    failure.manager.error_exit = onJpegError;
    failure.manager.emit_message = onJpegMessage;
    Picture picture;
    JpegJob job{bytes, &picture, &error};
    // Set before the decompressor is created, since creation can itself fail; the zeroed struct
    // can be destroyed even then.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        error = std::string("is not a readable JPEG (") + failure.message + ")";
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    bool ok = false;
    // The picture's resize can throw. Catching it here lets the decompressor be destroyed below,
    // with ok still false.
    try {
        ok = decodeJpeg(&info, &job);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    jpeg_destroy_decompress(&info);
    if (!ok)
        return std::nullopt;
    return picture;
}

}  // namespace flitool::pictures

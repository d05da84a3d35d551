// Feeds any bytes to the picture readers: the JPEG reader, the PNG decoder,
// and the PNG stream cutter reading them from a pipe in uneven pieces, each
// picture it cuts decoded as well. Checks what a decoded picture must keep
// and that the stream gives back exactly the bytes it was sent.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tools/flitool/pictures/jpeg_reader.h"
#include "tools/flitool/pictures/picture.h"
#include "tools/flitool/pictures/png_stream.h"

namespace {

using flitool::pictures::Picture;

// Pictures up to the 8192x8192 cap take 256 MiB as RGBA; larger runs would
// slow the fuzzer down without reaching other code.
constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t{1} << 20;

// Small, so that inputs reach the stream's cap as well.
constexpr std::size_t kStreamCap = 16 * 1024;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The size a PNG's header declares, when it has one.
std::uint64_t pngDeclaredPixels(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 24)
        return 0;
    return std::uint64_t{be32(&bytes[16])} * be32(&bytes[20]);
}

// The size the first frame header of a JPEG declares, found by a walk over
// its marker segments.
std::uint64_t jpegDeclaredPixels(std::span<const std::uint8_t> bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader && at + 9 <= bytes.size())
            return std::uint64_t{std::uint32_t{bytes[at + 5]} << 8 | bytes[at + 6]} *
                   (std::uint32_t{bytes[at + 7]} << 8 | bytes[at + 8]);
        at += 2 + length;
    }
    return 0;
}

// True when the chunks from the signature on end with the bytes, the
// first IEND chunk last.
bool endsAtIend(const std::vector<std::uint8_t>& png) {
    std::size_t at = 8;
    while (png.size() - at >= 12) {
        const std::size_t end = at + 12 + be32(&png[at]);
        if (std::memcmp(&png[at + 4], "IEND", 4) == 0)
            return end == png.size();
        if (end > png.size())
            return false;
        at = end;
    }
    return false;
}

void checkPicture(const std::optional<Picture>& picture, const std::string& error, bool jpeg) {
    if (!picture) {
        if (error.empty())
            std::abort();
        return;
    }
    const Picture& p = *picture;
    if (p.width < 1 || p.height < 1 || p.width > flitool::pictures::kMaxPictureSide ||
        p.height > flitool::pictures::kMaxPictureSide)
        std::abort();
    const std::size_t pixels =
        static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    if (p.rgba.size() != pixels * 4)
        std::abort();
    if (jpeg) {
        if (p.indexed)
            std::abort();
        for (std::size_t i = 0; i < pixels; ++i)
            if (p.rgba[4 * i + 3] != 255)
                std::abort();
        return;
    }
    if (!p.indexed)
        return;
    const auto& indexed = *p.indexed;
    const std::size_t entries = indexed.paletteRgba.size() / 4;
    if (indexed.indices.size() != pixels || indexed.paletteRgba.size() % 4 != 0 || entries < 1 ||
        entries > 256)
        std::abort();
    // Each pixel is its entry's colour; past a short palette, opaque black.
    static const std::uint8_t kBlack[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t index = indexed.indices[i];
        const std::uint8_t* want = index < entries ? &indexed.paletteRgba[4 * index] : kBlack;
        if (std::memcmp(&p.rgba[4 * i], want, 4) != 0)
            std::abort();
    }
}

// Sends `bytes` down a pipe in pieces of uneven sizes while the stream
// reads the other end; checks that the pictures it cuts are the bytes sent,
// in order, all of them when it reaches the end.
void streamThroughPipe(std::span<const std::uint8_t> bytes) {
    int ends[2];
    if (::pipe(ends) != 0)
        std::abort();
    std::thread writer([fd = ends[1], bytes] {
        std::size_t at = 0;
        std::size_t piece = 1;
        while (at < bytes.size()) {
            const std::size_t n = std::min(piece, bytes.size() - at);
            const ssize_t put = ::write(fd, bytes.data() + at, n);
            if (put <= 0)
                break;  // the reader has stopped and closed its end
            at += static_cast<std::size_t>(put);
            piece = piece * 7 % 5003 + 1;
        }
        ::close(fd);
    });

    flitool::pictures::PngStream stream(ends[0], kStreamCap);
    std::vector<std::uint8_t> png;
    std::string error;
    std::size_t taken = 0;
    flitool::pictures::PngStream::Next next;
    while ((next = stream.next(png, error)) == flitool::pictures::PngStream::Next::Picture) {
        if (!error.empty() || png.size() < 8 || png.size() > kStreamCap ||
            png.size() > bytes.size() - taken ||
            std::memcmp(png.data(), bytes.data() + taken, png.size()) != 0 || !endsAtIend(png))
            std::abort();
        taken += png.size();
        if (pngDeclaredPixels(png) <= kMaxFuzzPixels) {
            std::string pictureError;
            const auto picture = flitool::pictures::decodePng(png, pictureError);
            checkPicture(picture, pictureError, false);
        }
    }
    if (next == flitool::pictures::PngStream::Next::End &&
        (taken != bytes.size() || !error.empty()))
        std::abort();
    if (next == flitool::pictures::PngStream::Next::Failed && error.empty())
        std::abort();
    ::close(ends[0]);
    writer.join();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A reader that stops early closes the pipe under the writer.
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (jpegDeclaredPixels(bytes) <= kMaxFuzzPixels) {
        std::string error;
        const auto picture = flitool::pictures::readJpeg(bytes, error);
        checkPicture(picture, error, true);
    }
    if (pngDeclaredPixels(bytes) <= kMaxFuzzPixels) {
        std::string error;
        const auto picture = flitool::pictures::decodePng(bytes, error);
        checkPicture(picture, error, false);
    }
    streamThroughPipe(bytes);
    return 0;
}

#include "cinaro/fli/file_walk.h"

#include <algorithm>
#include <cstdio>

namespace cinaro {

namespace {

std::string hex16(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
    return buf;
}

std::string at(int number, std::size_t offset) {
    return "frame " + std::to_string(number) + " at offset " + std::to_string(offset) + ": ";
}

// How far ahead of the walk its bytes are asked for.
constexpr std::size_t kWalkAhead = std::size_t{32} << 10;

}  // namespace

std::string frameLabel(const StoredFrame& frame) {
    return at(frame.number, frame.offset);
}

FliScan scanFli(std::span<const std::uint8_t> file) {
    FliScan scan;
    if (file.size() < kFliHeaderSize) {
        scan.failedCheck = ReaderCheck::HeaderBytes;
        scan.stop = "only " + std::to_string(file.size()) + " of the 128 header bytes are there";
        return scan;
    }
    const FliHeader header = parseFliHeader(file.first<kFliHeaderSize>());
    if (header.magic != kFliMagic) {
        scan.failedCheck = ReaderCheck::HeaderMagic;
        scan.stop = "not a FLI file: header magic " + hex16(header.magic) + " is not 0xAF11";
        // 0xAF12 marks the later format with variable picture sizes.
        if (header.magic == 0xAF12)
            *scan.stop += " (0xAF12 is the later variable-size format)";
        return scan;
    }
    scan.header = header;
    scan.framesExpected =
        header.frameCount > 0 ? static_cast<std::size_t>(header.frameCount) + 1 : 1;

    // Room for every frame the header names, as far as the file can hold
    // their headers, so that a long file's list is never moved.
    scan.frames.reserve(
        std::min(scan.framesExpected, (file.size() - kFliHeaderSize) / kFrameHeaderSize + 1));
    std::size_t offset = kFliHeaderSize;
    std::size_t fetched = offset;
    for (std::size_t i = 0; i < scan.framesExpected; ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::size_t left = file.size() - offset;
        // Each frame's place follows from the one before, so the memory
        // system cannot guess it: the bytes a little ahead are asked for
        // early, a line at a time, which keeps the walk from waiting on
        // memory at every frame of a long file.
        for (const std::size_t ahead = std::min(file.size(), offset + kWalkAhead); fetched < ahead;
             fetched += 64)
            __builtin_prefetch(file.data() + fetched);
        if (left < kFrameHeaderSize) {
            const std::string ring =
                number > 1 && i + 1 == scan.framesExpected ? " (the ring frame)" : "";
            scan.failedCheck = ReaderCheck::FrameHeaderBytes;
            scan.stop =
                at(number, offset) + (left == 0 ? "the file ends before this frame" + ring
                                                : "only " + std::to_string(left) +
                                                      " of the 16 frame header bytes are there");
            return scan;
        }
        const FrameHeader fh = parseFrameHeader(file.subspan(offset).first<kFrameHeaderSize>());
        if (const auto failed = frameHeaderFailure(fh)) {
            scan.failedCheck = failed;
            scan.stop = at(number, offset) +
                        (*failed == ReaderCheck::FrameMagic
                             ? "frame magic " + hex16(fh.magic) + " is not 0xF1FA"
                             : "size " + std::to_string(fh.size) + " is over the 65057-byte limit");
            return scan;
        }
        const std::size_t size = frameBytesRead(fh);
        if (size > left) {
            scan.failedCheck = ReaderCheck::FrameBytes;
            scan.stop = at(number, offset) + "size " + std::to_string(fh.size) +
                        " runs past the end of the file (" + std::to_string(left) + " bytes left)";
            return scan;
        }
        scan.frames.push_back(
            StoredFrame{FileFormat::Fli, number, offset, fh, file.subspan(offset, size)});
        offset += size;
    }
    scan.bytesAfter = file.size() - offset;
    return scan;
}

}  // namespace cinaro

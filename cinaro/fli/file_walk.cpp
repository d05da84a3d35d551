#include "cinaro/fli/file_walk.h"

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

    std::size_t offset = kFliHeaderSize;
    for (std::size_t i = 0; i < scan.framesExpected; ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::size_t left = file.size() - offset;
        const std::string ring =
            number > 1 && i + 1 == scan.framesExpected ? " (the ring frame)" : "";
        if (left < kFrameHeaderSize) {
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

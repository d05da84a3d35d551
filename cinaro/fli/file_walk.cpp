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

FliWalker::FliWalker(std::span<const std::uint8_t> file, bool readAhead)
    : file_(file), readAhead_(readAhead) {
    if (file.size() < kFliHeaderSize) {
        stop(ReaderCheck::HeaderBytes,
             "only " + std::to_string(file.size()) + " of the 128 header bytes are there");
        return;
    }
    const FliHeader header = parseFliHeader(file.first<kFliHeaderSize>());
    if (header.magic != kFliMagic) {
        std::string why = "not a FLI file: header magic " + hex16(header.magic) + " is not 0xAF11";
        // 0xAF12 marks the later format with variable picture sizes.
        if (header.magic == 0xAF12)
            why += " (0xAF12 is the later variable-size format)";
        stop(ReaderCheck::HeaderMagic, std::move(why));
        return;
    }
    scan_.header = header;
    scan_.framesExpected =
        header.frameCount > 0 ? static_cast<std::size_t>(header.frameCount) + 1 : 1;
    // Room for every frame the header names, as far as the file can hold
    // their headers, so that a long file's list is never moved.
    scan_.frames.reserve(
        std::min(scan_.framesExpected, (file.size() - kFliHeaderSize) / kFrameHeaderSize + 1));
}

bool FliWalker::stop(ReaderCheck check, std::string why) {
    scan_.failedCheck = check;
    scan_.stop = std::move(why);
    ended_ = true;
    return false;
}

bool FliWalker::step() {
    if (ended_)
        return false;
    const std::size_t i = scan_.frames.size();
    if (i == scan_.framesExpected) {
        scan_.bytesAfter = file_.size() - offset_;
        ended_ = true;
        return false;
    }
    const int number = static_cast<int>(i) + 1;
    const std::size_t left = file_.size() - offset_;
    // Each frame's place follows from the one before, so the memory system
    // cannot guess it: the bytes a little ahead are asked for early, a line
    // at a time, which keeps the walk from waiting on memory at every frame
    // of a long file.
    if (readAhead_)
        for (const std::size_t ahead = std::min(file_.size(), offset_ + kWalkAhead);
             fetched_ < ahead; fetched_ += 64)
            __builtin_prefetch(file_.data() + fetched_);
    if (left < kFrameHeaderSize) {
        const std::string ring =
            number > 1 && i + 1 == scan_.framesExpected ? " (the ring frame)" : "";
        return stop(
            ReaderCheck::FrameHeaderBytes,
            at(number, offset_) + (left == 0 ? "the file ends before this frame" + ring
                                             : "only " + std::to_string(left) +
                                                   " of the 16 frame header bytes are there"));
    }
    const FrameHeader fh = parseFrameHeader(file_.subspan(offset_).first<kFrameHeaderSize>());
    if (const auto failed = frameHeaderFailure(fh)) {
        return stop(*failed,
                    at(number, offset_) + (*failed == ReaderCheck::FrameMagic
                                               ? "frame magic " + hex16(fh.magic) + " is not 0xF1FA"
                                               : "size " + std::to_string(fh.size) +
                                                     " is over the 65057-byte limit"));
    }
    const std::size_t size = frameBytesRead(fh);
    if (size > left) {
        return stop(ReaderCheck::FrameBytes,
                    at(number, offset_) + "size " + std::to_string(fh.size) +
                        " runs past the end of the file (" + std::to_string(left) + " bytes left)");
    }
    scan_.frames.push_back(
        StoredFrame{FileFormat::Fli, number, offset_, fh, file_.subspan(offset_, size)});
    offset_ += size;
    return true;
}

FliScan scanFli(std::span<const std::uint8_t> file) {
    FliWalker walk(file);
    while (walk.step()) {
    }
    return walk.take();
}

}  // namespace cinaro

/*
 * Splits a FLI file held in memory into frames without decoding them. The walk checks the header,
 * then looks for each frame where the one before it ended, and stops at the first failed check,
 * keeping the frames found so far. Those frames are views into the caller's buffer, so they are
 * valid only as long as it is.
 */
#include "web/src/fli_walk.h"

#include <cstdio>

namespace web {

namespace {

std::string at(std::size_t number, std::size_t offset) {
    return "frame " + std::to_string(number) + " at offset " + std::to_string(offset) + ": ";
}

std::string hex16(unsigned v) {
    char text[8];
    // The mask keeps this to six characters and the terminating null, within the eight bytes.
    std::snprintf(text, sizeof text, "0x%04X", v & 0xFFFF);
    return text;
}

}  // namespace

std::uint64_t fliReach(std::int16_t frameCount) {
    // Must agree with the count in walkFli, or the page would load less than the walk asks for: 10
    // gives 11 frames, and zero or a negative count gives one.
    const std::uint64_t frames = frameCount > 0 ? static_cast<std::uint64_t>(frameCount) + 1 : 1;
    return cinaro::kFliHeaderSize + frames * static_cast<std::uint64_t>(cinaro::kMaxFrameSize);
}

FliWalk walkFli(std::span<const std::uint8_t> file) {
    FliWalk walk;
    if (file.size() < cinaro::kFliHeaderSize) {
        walk.failed = cinaro::ReaderCheck::HeaderBytes;
        walk.stop = "only " + std::to_string(file.size()) + " of the 128 header bytes are there";
        return walk;
    }
    walk.header = cinaro::parseFliHeader(file.first<cinaro::kFliHeaderSize>());
    if (walk.header->magic != cinaro::kFliMagic) {
        walk.failed = cinaro::ReaderCheck::HeaderMagic;
        walk.stop = "header magic " + hex16(walk.header->magic) + " is neither FLI's nor FLC's";
        return walk;
    }
    const std::int16_t count = walk.header->frameCount;
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) + 1 : 1;
    std::size_t offset = cinaro::kFliHeaderSize;
    for (std::size_t number = 1; number <= wanted; ++number) {
        // Cannot wrap: the header length was checked, and each frame's size is compared with what
        // is left before being added to the offset.
        const std::size_t left = file.size() - offset;
        if (left < cinaro::kFrameHeaderSize) {
            walk.failed = cinaro::ReaderCheck::FrameHeaderBytes;
            walk.stop =
                at(number, offset) + (left == 0 ? std::string("the file ends before this frame")
                                                : "only " + std::to_string(left) +
                                                      " of the 16 frame header bytes are there");
            return walk;
        }
        const cinaro::FrameHeader header =
            cinaro::parseFrameHeader(file.subspan(offset).first<cinaro::kFrameHeaderSize>());
        if (const auto failed = cinaro::frameHeaderFailure(header)) {
            walk.failed = failed;
            // Every failure other than the magic is worded as an oversized frame, so a further
            // check in frameHeaderFailure would need its own text here.
            walk.stop =
                at(number, offset) +
                (*failed == cinaro::ReaderCheck::FrameMagic
                     ? "frame magic " + hex16(header.magic) + " is not 0xF1FA"
                     : "size " + std::to_string(header.size) + " is over the 65057-byte limit");
            return walk;
        }
        const std::size_t size = cinaro::frameBytesRead(header);
        if (size > left) {
            walk.failed = cinaro::ReaderCheck::FrameBytes;
            walk.stop = at(number, offset) + "size " + std::to_string(header.size) +
                        " runs past the end of the file (" + std::to_string(left) + " bytes left)";
            return walk;
        }
        walk.frames.push_back(file.subspan(offset, size));
        offset += size;
    }
    return walk;
}

}  // namespace web

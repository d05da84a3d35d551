/*
 * Walks the frames of a FLI file and records where each one lies, or why the walk had to stop.
 * scanFli() works on bytes in memory and reports a damaged file in its result; readFli() repeats
 * it on a growing first part of the file until the walk no longer runs short. loadFli() adds the
 * error messages for a command. The recorded frames are views into the scanned bytes, so those
 * bytes must stay alive and unmoved as long as the scan is used.
 */
#include "tools/flitool/fli_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/flitool/input_file.h"

namespace flitool {

namespace {

std::string hex16(unsigned v) {
    // "0x", four digits and the terminator take 7 bytes; the mask keeps a larger value from
    // needing more digits.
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
    if (file.size() < cinaro::kFliHeaderSize) {
        scan.failedCheck = cinaro::ReaderCheck::HeaderBytes;
        scan.stop = "only " + std::to_string(file.size()) + " of the 128 header bytes are there";
        return scan;
    }
    const cinaro::FliHeader header = cinaro::parseFliHeader(file.first<cinaro::kFliHeaderSize>());
    if (header.magic != cinaro::kFliMagic) {
        scan.failedCheck = cinaro::ReaderCheck::HeaderMagic;
        scan.stop = "not a FLI file: header magic " + hex16(header.magic) + " is not 0xAF11";
        // 0xAF12 marks the later format with variable picture sizes.
        if (header.magic == 0xAF12)
            *scan.stop += " (0xAF12 is the later variable-size format)";
        return scan;
    }
    scan.header = header;
    // A count of 10 gives 11 frames, the last being the ring frame; a count that is not above 0
    // still gives one.
    scan.framesExpected =
        header.frameCount > 0 ? static_cast<std::size_t>(header.frameCount) + 1 : 1;

    std::size_t offset = cinaro::kFliHeaderSize;
    for (std::size_t i = 0; i < scan.framesExpected; ++i) {
        const int number = static_cast<int>(i) + 1;
        // Cannot wrap: a frame is stepped over only after its size was checked against `left`, so
        // `offset` never passes the end.
        const std::size_t left = file.size() - offset;
        // When only one frame is expected it is not a ring frame, hence `number > 1`.
        const std::string ring =
            number > 1 && i + 1 == scan.framesExpected ? " (the ring frame)" : "";
        if (left < cinaro::kFrameHeaderSize) {
            scan.failedCheck = cinaro::ReaderCheck::FrameHeaderBytes;
            scan.stop =
                at(number, offset) + (left == 0 ? "the file ends before this frame" + ring
                                                : "only " + std::to_string(left) +
                                                      " of the 16 frame header bytes are there");
            return scan;
        }
        const cinaro::FrameHeader fh =
            cinaro::parseFrameHeader(file.subspan(offset).first<cinaro::kFrameHeaderSize>());
        if (const auto failed = cinaro::frameHeaderFailure(fh)) {
            scan.failedCheck = failed;
            scan.stop = at(number, offset) +
                        (*failed == cinaro::ReaderCheck::FrameMagic
                             ? "frame magic " + hex16(fh.magic) + " is not 0xF1FA"
                             : "size " + std::to_string(fh.size) + " is over the 65057-byte limit");
            return scan;
        }
        // The walk steps by what frameBytesRead() returns, while the message below quotes the size
        // field as stored.
        const std::size_t size = cinaro::frameBytesRead(fh);
        if (size > left) {
            scan.failedCheck = cinaro::ReaderCheck::FrameBytes;
            scan.stop = at(number, offset) + "size " + std::to_string(fh.size) +
                        " runs past the end of the file (" + std::to_string(left) + " bytes left)";
            return scan;
        }
        scan.frames.push_back(StoredFrame{number, offset, fh, file.subspan(offset, size)});
        offset += size;
    }
    // Set only when every expected frame was read; after a stop it remains 0.
    scan.bytesAfter = file.size() - offset;
    return scan;
}

// True means only that the file could be read: a wrong magic or a cut frame is told through
// out.scan.
bool readFli(const std::string& path, LoadedFli& out, std::string& error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    out.fileSize = in.size();
    out.bytes.clear();
    // The walk itself says when it needs more: it stops for want of bytes
    // (a frame header or a frame's bytes cut short) while the file has more.
    // Each read doubles what is held, so a frame walk costs at most twice
    // the bytes it reaches.
    std::size_t want = std::size_t{1} << 16;
    for (;;) {
        if (!in.readMore(out.bytes, want - out.bytes.size(), error))
            return false;
        // A file that grew since it was opened is read as it was.
        if (out.bytes.size() > out.fileSize)
            out.bytes.resize(static_cast<std::size_t>(out.fileSize));
        // Scanned afresh from the start each time, since growing the vector can move its storage
        // and leave the earlier frames' views dangling.
        out.scan = scanFli(out.bytes);
        using cinaro::ReaderCheck;
        const bool starved = out.scan.failedCheck == ReaderCheck::HeaderBytes ||
                             out.scan.failedCheck == ReaderCheck::FrameHeaderBytes ||
                             out.scan.failedCheck == ReaderCheck::FrameBytes;
        // More bytes do not cure a wrong magic or an oversized frame. Holding fewer bytes than
        // asked for means the file has ended, so a shortage is then real.
        if (!starved || out.bytes.size() < want)
            break;
        want *= 2;
    }
    // scanFli() counted only the bytes in memory, so the unread ones are added. With 1000000 bytes
    // in the file, 65536 held and the walk ending at 50000, that is 15536 + 934464 = 950000.
    if (!out.scan.stop)
        out.scan.bytesAfter += static_cast<std::size_t>(out.fileSize - out.bytes.size());
    return true;
}

// The frames refer to `bytes` in the same object, so a copy of a LoadedFli would still point into
// the original.
std::unique_ptr<LoadedFli> loadFli(const std::string& path, const char* command) {
    std::string error;
    auto loaded = std::make_unique<LoadedFli>();
    if (!readFli(path, *loaded, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
        return nullptr;
    }
    // Both ways scanFli() can return without a header set `stop`, so it can be dereferenced here.
    // A stop at a later frame still returns the file, with the frames before it.
    if (!loaded->scan.header) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), loaded->scan.stop->c_str());
        return nullptr;
    }
    return loaded;
}

}  // namespace flitool

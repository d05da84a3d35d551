/*
 * Builds the text report on a FLI file, mirroring the checks the player's reader makes. The scan
 * supplies the header, the frames and the first failed check; the header and frame writers then
 * print their lines and add problems to one shared list. The marks for the last checks are worked
 * out from the length of that list, so all problems must be in it before writeChecks runs. The
 * exit status is success only if the list is empty.
 */
#include "tools/flitool/reports/fli_info.h"

#include <cstdio>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/inspect.h"
#include "cinaro/fli/text_format.h"
#include "cinaro/fli/timing.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/reports/info_text.h"

namespace flitool {

namespace {

using cinaro::format;

// Leaving out a default lets compilers warn when an enumerator has no text; the empty string
// covers values outside the enumeration.
const char* readerCheckText(cinaro::ReaderCheck check) {
    switch (check) {
        case cinaro::ReaderCheck::HeaderBytes:
            return "the 128 header bytes can be read";
        case cinaro::ReaderCheck::HeaderMagic:
            return "the header magic is 0xAF11";
        case cinaro::ReaderCheck::FrameHeaderBytes:
            return "each frame header can be read in full";
        case cinaro::ReaderCheck::FrameMagic:
            return "each frame magic is 0xF1FA";
        case cinaro::ReaderCheck::FrameSize:
            return "each frame size is below 65058";
        case cinaro::ReaderCheck::FrameBytes:
            return "each frame's bytes can be read in full";
    }
    return "";
}

void writeHeader(const cinaro::FliHeader& h, std::string& out, info::Findings& found) {
    out += format("  magic        0x%04X\n", h.magic);
    out += format("  frame count  %d", h.frameCount);
    // The stored count leaves out the ring frame: a count of 10 means 11 frames, the 11th being
    // the ring.
    if (h.frameCount > 0)
        out += format(" (the file holds %d frames; frame %d is the ring frame)\n", h.frameCount + 1,
                      h.frameCount + 1);
    else
        out += "\n";
    out += format("  speed        %d ticks", h.speed);
    if (h.speed > 0)
        out += format(" (%.1f frames/s at %.2f ticks/s)\n", cinaro::kTicksPerSecond / h.speed,
                      cinaro::kTicksPerSecond);
    else
        out += " (no wait between frames)\n";
    // Adds exactly one problem for a count below 1. writeChecks allows for that one when it looks
    // for problems of the frames.
    if (h.frameCount < 1)
        found.problems.push_back(
            format("header: frame count %d leaves no frame to play after the first", h.frameCount));
}

// One line a frame, decoded as the player does; returns whether the ring
// frame brings back the picture and palette of frame 1.
bool writeFrames(const FliScan& scan, std::string& out, info::Findings& found) {
    // The same buffers go through all frames, so each frame is decoded over the picture the one
    // before it left.
    cinaro::ScreenBuffers decoded;
    std::vector<std::uint8_t> firstPixels;
    std::vector<std::uint8_t> firstPalette;
    for (const StoredFrame& frame : scan.frames) {
        const cinaro::FrameInfo info = cinaro::inspectFrame(frame.bytes, decoded.screen);
        out += format("frame %4d at offset %7zu: size %5d, %d chunk%s", frame.number, frame.offset,
                      frame.header.size, frame.header.chunkCount,
                      frame.header.chunkCount == 1 ? "" : "s");
        info::appendChunkList(info.chunks, cinaro::chunkTypeName, out);
        // Marks the last frame only if the scan got as far as the expected number; a lone first
        // frame is never a ring frame.
        if (frame.number > 1 && static_cast<std::size_t>(frame.number) == scan.framesExpected)
            out += " (ring frame)";
        out += "\n";
        for (const std::string& p : info.problems)
            found.problems.push_back(frameLabel(frame) + p);
        if (frame.number == 1) {
            firstPixels = decoded.pixels;
            firstPalette = decoded.palette;
        }
    }
    // Compares whatever was decoded last with frame 1. After a stop that need not be the ring
    // frame, so the caller then ignores the result.
    return decoded.pixels == firstPixels && decoded.palette == firstPalette;
}

// The reader's checks in the order the player makes them, then ours.
void writeChecks(const FliScan& scan, const info::Findings& found, std::string& out) {
    out += "checks:\n";
    const auto failed = scan.failedCheck;
    for (auto check = static_cast<int>(cinaro::kFirstReaderCheck);
         check <= static_cast<int>(cinaro::kLastReaderCheck); ++check) {
        // The reader stops at its first failure. If check 4 failed, those below 4 passed and those
        // above it were not made. The enumerators' values serve as both the order and the printed
        // numbers.
        const char* mark = !failed || check < static_cast<int>(*failed) ? "ok  "
                           : check == static_cast<int>(*failed)         ? "FAIL"
                                                                        : "--  ";
        out += format("  %s  %d. %s\n", mark, check,
                      readerCheckText(static_cast<cinaro::ReaderCheck>(check)));
    }
    const bool walked = scan.header.has_value();
    const bool countOk = !walked || scan.header->frameCount >= 1;
    // Every problem but the frame count's and the reader's stop is a frame's.
    const bool wellFormed = found.problems.size() == (countOk ? 0u : 1u) + (scan.stop ? 1u : 0u);
    out += format("  %s  7. the frame count is at least 1\n", info::checkMark(walked, countOk));
    out += format(
        "  %s  8. every frame read is well formed: chunks inside their frame, data inside its "
        "chunk,\n"
        "           writes inside the picture\n",
        info::checkMark(walked, wellFormed));
}

}  // namespace

int writeInfoReport(std::span<const std::uint8_t> file, const std::string& name, std::string& out) {
    return writeInfoReport(file, file.size(), name, out);
}

// `file` may hold just the beginning of a file of `fileSize` bytes. With 1000 bytes given out of
// 5000 and no stop, the other 4000 are counted as bytes after the last frame.
int writeInfoReport(std::span<const std::uint8_t> file, std::uint64_t fileSize,
                    const std::string& name, std::string& out) {
    FliScan scan = scanFli(file);
    if (!scan.stop && fileSize > file.size())
        scan.bytesAfter += static_cast<std::size_t>(fileSize - file.size());
    info::Findings found;

    out += name + ": " + std::to_string(fileSize) + " bytes\n";
    if (scan.header)
        writeHeader(*scan.header, out, found);
    const bool ringRestores = writeFrames(scan, out, found);
    if (scan.stop)
        found.problems.push_back(*scan.stop);
    // Needs a complete scan and more than one expected frame, or the last picture decoded is not a
    // ring frame's.
    if (!scan.stop && scan.framesExpected > 1 && !ringRestores)
        found.notes.push_back(info::kRingDiffersNote);
    if (scan.bytesAfter)
        found.notes.push_back(info::unreadTailNote(scan.bytesAfter));

    writeChecks(scan, found, out);
    info::appendFindings(found, out);
    // Notes do not count here: a file with unread bytes at its end still plays cleanly.
    if (found.problems.empty()) {
        out += name + ": plays cleanly\n";
        return kExitOk;
    }
    out += name + ": " + info::problemCount(found.problems.size()) + "\n";
    return kExitUnusable;
}

}  // namespace flitool

/*
 * Builds the text report on a FLC file and holds the rule for which FLCs can become a FLI. The
 * scan is made once; the header and frame writers print from it, and decoding the frames gathers
 * their problems. Those are counted into the check flags before the findings about the whole file
 * join the same list, so that order must stay. Problems alone decide the exit status; notes and
 * warnings are only printed.
 */
#include "tools/flitool/reports/flc_info.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "cinaro/fli/flc.h"
#include "cinaro/fli/text_format.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/reports/info_text.h"

namespace flitool {

namespace {

using cinaro::format;

// Tries the readings in turn: 0 is unset, then an MS-DOS date if its fields are in range, then
// seconds since 1970. The last is a guess, so the raw value is printed with it, and UTC keeps the
// text the same on every machine.
std::string stampText(std::uint32_t stamp) {
    if (stamp == 0)
        return "not set";
    const std::string dos = dosDateTime(stamp);
    if (!dos.empty())
        return dos;
    // Some writers store seconds since 1970 here instead.
    const std::time_t t = stamp;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return format("0x%08X, not an MS-DOS date; as seconds since 1970: %s",
                  static_cast<unsigned>(stamp), buf);
}

}  // namespace

// Unpacks the fields by shifts: seven bits of years since 1980, four of month and five of day in
// the high word; five of hour, six of minute and five of two-second steps in the low one. For
// example 0x2C6E528F has date 0x2C6E (22, 3, 14) and time 0x528F (10, 20, 15), which gives
// 2002-03-14 10:20:30.
std::string dosDateTime(std::uint32_t stamp) {
    const unsigned date = stamp >> 16;
    const unsigned time = stamp & 0xFFFF;
    const unsigned year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 15;
    const unsigned day = date & 31;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 63;
    const unsigned second = 2 * (time & 31);
    // The bit widths allow month 15, hour 31, minute 63 and second 62, so each needs an upper
    // limit. Five bits already keep the day at 31 or less. A stamp of 0 fails here too, through
    // month 0.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return {};
    return format("%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
}

namespace {

// Ends an oframe line whose header value differs from where the scan found the frame.
std::string frameAtText(std::size_t offset, int number) {
    return format(" (frame %d found at %zu)\n", number, offset);
}

// Runs for every file whose header bytes could be read, even with a foreign magic or a walk that
// failed. The values are therefore shown as stored, and `scan.frames` may be empty.
void writeHeader(const cinaro::FlcScan& scan, std::size_t fileSize, std::string& out) {
    const cinaro::FlcHeader& h = scan.header;
    // The two exact magics are tested before the family test, so each keeps its own wording even
    // if the family test would accept it as well.
    const char* variant = h.magic == cinaro::kFlcMagic ? "FLC"
                          : h.magic == cinaro::kFlcDeepMagic
                              ? "FLC of another colour depth (not supported)"
                          : cinaro::isFlcFamilyMagic(h.magic) ? "later FLC variant (not supported)"
                                                              : "not FLC";
    out += format("  format       %s, magic 0x%04X\n", variant, unsigned{h.magic});
    out += format("  size field   %u", static_cast<unsigned>(h.size));
    out += h.size == fileSize ? " (the file's size)\n"
                              : format(" (the file has %zu bytes)\n", fileSize);
    out += format("  frames       %u", unsigned{h.frames});
    out += h.frames > 0 ? " (the ring frame not counted)\n" : "\n";
    out += format("  picture      %ux%u, depth %u\n", unsigned{h.width}, unsigned{h.height},
                  unsigned{h.depth});
    out += format("  flags        0x%04X%s\n", unsigned{h.flags},
                  h.flags == 3 ? " (finished by its writer)" : "");
    out += format("  speed        %u ms", static_cast<unsigned>(h.speedMs));
    // The field is the wait per frame in milliseconds, so 70 gives 14.29 frames/s. A 0 must not
    // reach the division.
    out += h.speedMs > 0 ? format(" (%.2f frames/s)\n", 1000.0 / h.speedMs)
                         : " (no wait between frames)\n";
    out += "  created      " + stampText(h.created) +
           format(", creator 0x%08X\n", static_cast<unsigned>(h.creator));
    out += "  updated      " + stampText(h.updated) +
           format(", updater 0x%08X\n", static_cast<unsigned>(h.updater));
    out += format("  aspect       %u:%u", unsigned{h.aspectDx}, unsigned{h.aspectDy});
    out += h.aspectDx == 0 || h.aspectDy == 0 ? " (unknown)\n"
                                              : format(" (a block of %ux%u pixels looks square)\n",
                                                       unsigned{h.aspectDx}, unsigned{h.aspectDy});
    out += format("  oframe1      %u", static_cast<unsigned>(h.oframe1));
    if (!scan.frames.empty())
        out += h.oframe1 == scan.frames[0].offset ? " (frame 1)\n"
                                                  : frameAtText(scan.frames[0].offset, 1);
    else
        out += "\n";
    out += format("  oframe2      %u", static_cast<unsigned>(h.oframe2));
    // Two stored frames are not enough: when the header counts one frame, the second stored one is
    // the ring frame, not frame 2.
    if (scan.frames.size() >= 2 && h.frames >= 2)
        out += h.oframe2 == scan.frames[1].offset ? " (frame 2)\n"
                                                  : frameAtText(scan.frames[1].offset, 2);
    else if (h.frames == 1)
        out += " (not used by a one-frame file)\n";
    else
        out += "\n";
}

// One line a frame, decoded in a picture of the header's size; returns
// whether the ring frame brings back the picture and palette of frame 1.
bool writeFrames(const cinaro::FlcScan& scan, std::string& out, info::Findings& found) {
    // Called only for a scan in state Read. One picture is passed through all frames in file
    // order, because a frame may change just part of what the frames before it left; skipping or
    // reordering frames would spoil the later pictures.
    const cinaro::FlcHeader& h = scan.header;
    std::vector<std::uint8_t> firstPixels;
    std::array<std::uint8_t, cinaro::kPaletteBytes> firstPalette{};
    // Stays true when no ring frame is met, so a file without one gets no remark about a ring that
    // differs.
    bool ringRestores = true;
    std::string error;
    auto picture = cinaro::makeFlcPicture(h.width, h.height, error);
    for (const cinaro::StoredFrame& frame : scan.frames) {
        const cinaro::FlcFrameInfo info = cinaro::inspectFlcFrame(frame.bytes, *picture);
        // The cast prints the count as 0 to 65535, never as a negative number.
        const unsigned chunks = static_cast<std::uint16_t>(frame.header.chunkCount);
        out += format("frame %4d at offset %7zu: size %7d, %u chunk%s", frame.number, frame.offset,
                      static_cast<int>(frame.header.size), chunks, chunks == 1 ? "" : "s");
        info::appendChunkList(info.chunks, cinaro::flcChunkTypeName, out);
        // The ring frame is the last one stored. Comparing addresses works because the loop takes
        // references into `scan.frames`, not copies.
        const bool ring = scan.ringFrame && &frame == &scan.frames.back();
        out += ring ? " (ring frame)\n" : "\n";
        const std::string label = format("frame %d at offset %zu: ", frame.number, frame.offset);
        for (const std::string& p : info.problems)
            found.problems.push_back(label + p);
        for (const std::string& n : info.notes)
            found.notes.push_back(label + n);
        // Copied after frame 1 has been decoded and before frame 2 changes the picture; the ring
        // frame is compared with this copy.
        if (frame.number == 1) {
            firstPixels = picture->pixels;
            firstPalette = picture->palette;
        }
        if (ring)
            ringRestores = picture->pixels == firstPixels && picture->palette == firstPalette;
    }
    return ringRestores;
}

// The checks, in the order a reader makes them.
struct Checks {
    // A flag is false both when its check failed and when an earlier failure kept it from being
    // made. writeChecks tells the two apart by passing checkMark the flag that the check depends
    // on.
    bool headerRead, walked, magicOk, variantOk, sizeOk, framesOk;
    bool ringOk, oframe1Ok, oframe2Ok, wellFormed, sizeFieldOk;
};

// `frameProblems` are the problems the frames' decoding found.
Checks judge(const cinaro::FlcScan& scan, std::size_t fileSize, std::size_t frameProblems) {
    const cinaro::FlcHeader& h = scan.header;
    Checks c{};
    c.headerRead = scan.state != cinaro::FlcScanState::TooShort;
    c.walked = scan.state == cinaro::FlcScanState::Read;
    c.magicOk = c.headerRead && h.magic == cinaro::kFlcMagic;
    c.variantOk = c.walked;
    // A walk that did not happen still passes the size when the magic was right and the scan gave
    // up for some reason other than the size or an unsupported variant.
    c.sizeOk = c.walked || (c.magicOk && scan.state != cinaro::FlcScanState::BadSize &&
                            scan.state != cinaro::FlcScanState::Unsupported);
    // State Read does not mean that the walk reached the end: `stop` may still be set, for a walk
    // that broke off among the frames.
    c.framesOk = c.walked && !scan.stop && h.frames >= 1;
    // A file of one frame may do without a ring frame, having nothing to loop through.
    c.ringOk = c.walked && (scan.ringFrame || h.frames == 1);
    c.oframe1Ok = c.walked && !scan.frames.empty() && scan.frames[0].offset == h.oframe1;
    // Below two frames oframe2 has nothing to point at, so any value passes.
    c.oframe2Ok = c.walked &&
                  (h.frames < 2 || (scan.frames.size() >= 2 && scan.frames[1].offset == h.oframe2));
    c.wellFormed = c.walked && frameProblems == 0;
    // Only a size beyond the end of the file fails. A smaller one passes here and becomes a note
    // in addFileFindings.
    c.sizeFieldOk = c.headerRead && h.size <= fileSize;
    return c;
}

// Adds what concerns the file as a whole, after the frames' own findings. Each test first asks
// whether the scan got far enough to tell, so that one early failure does not bring a row of
// further complaints.
void addFileFindings(const cinaro::FlcScan& scan, const Checks& c, bool ringRestores,
                     std::size_t fileSize, info::Findings& found) {
    const cinaro::FlcHeader& h = scan.header;
    std::vector<std::string>& problems = found.problems;
    std::vector<std::string>& notes = found.notes;
    // Relies on `stop` holding a reason whenever the state is not Read.
    if (!c.headerRead || !c.walked)
        problems.push_back(*scan.stop);
    else if (scan.stop)
        problems.push_back(*scan.stop);
    if (c.walked && h.frames == 0)
        problems.push_back("header: the frame count is 0");
    // After a stop the ring frame may simply not have been reached, so its absence is reported
    // only for a complete walk.
    if (c.walked && !scan.stop && !c.ringOk)
        problems.push_back(
            format("there is no ring frame after frame %u, so a loop cannot go on "
                   "at oframe2",
                   unsigned{h.frames}));
    if (c.walked && !scan.frames.empty() && !c.oframe1Ok)
        problems.push_back(format("header: oframe1 is %u, but frame 1 lies at %zu",
                                  static_cast<unsigned>(h.oframe1), scan.frames[0].offset));
    if (c.walked && !c.oframe2Ok)
        problems.push_back(scan.frames.size() >= 2
                               ? format("header: oframe2 is %u, but frame 2 lies at %zu",
                                        static_cast<unsigned>(h.oframe2), scan.frames[1].offset)
                               : format("header: oframe2 is %u, but there is no frame 2",
                                        static_cast<unsigned>(h.oframe2)));
    if (c.headerRead && !c.sizeFieldOk)
        problems.push_back(format("header: the size field says %u bytes, but the file has %zu",
                                  static_cast<unsigned>(h.size), fileSize));
    if (c.headerRead && h.size < fileSize && c.sizeFieldOk)
        notes.push_back(format("the size field says %u bytes; the file has %zu",
                               static_cast<unsigned>(h.size), fileSize));
    // A differing ring frame is a note, not a problem, and leaves the exit status alone.
    if (c.walked && scan.ringFrame && !ringRestores)
        notes.push_back(info::kRingDiffersNote);
    if (c.walked && !scan.ringFrame && h.frames == 1)
        notes.push_back("a one-frame file without a ring frame");
    if (c.walked && !scan.stop && scan.bytesAfter)
        notes.push_back(info::unreadTailNote(scan.bytesAfter));
}

void writeChecks(const Checks& c, std::string& out) {
    using info::checkMark;
    out += "checks:\n";
    out += format("  %s  1. the 128 header bytes can be read\n", checkMark(true, c.headerRead));
    out += format("  %s  2. the header magic is 0xAF12\n", checkMark(c.headerRead, c.magicOk));
    out += format("  %s  3. the depth is 8 and the picture is within %dx%d\n",
                  checkMark(c.magicOk, c.variantOk && c.sizeOk), cinaro::kFlcMaxSide,
                  cinaro::kFlcMaxSide);
    out += format("  %s  4. oframe1 points at frame 1\n", checkMark(c.walked, c.oframe1Ok));
    out += format(
        "  %s  5. every frame and top-level chunk lies inside the file, frame count at "
        "least 1\n",
        checkMark(c.walked, c.framesOk));
    // This check and oframe2's depend on framesOk, not just on the walk: if the frames broke off
    // or the count is 0, neither can be judged.
    out +=
        format("  %s  6. the ring frame follows the last frame\n", checkMark(c.framesOk, c.ringOk));
    out += format("  %s  7. oframe2 points at frame 2\n", checkMark(c.framesOk, c.oframe2Ok));
    out += format(
        "  %s  8. every frame is well formed: chunks inside their frame, data inside "
        "its chunk,\n           writes inside the picture\n",
        checkMark(c.walked, c.wellFormed));
    out += format("  %s  9. the size field is not past the end of the file\n",
                  checkMark(c.headerRead, c.sizeFieldOk));
}

// What the player can make of the file.
std::string playText(const cinaro::FlcScan& scan, bool walked, const std::string& name) {
    const cinaro::FlcHeader& h = scan.header;
    if (!walked)
        return "cinaro cannot play it";
    // Tested ahead of fliConversionRefusal, which refuses other sizes too, so that the answer
    // speaks of the player's limit and not of the converter's.
    if (h.width != 320 || h.height != 200)
        return format(
            "cinaro cannot play it, not even converted: it plays 320x200 only, and "
            "this is %ux%u",
            unsigned{h.width}, unsigned{h.height});
    if (const auto refused = fliConversionRefusal(scan))
        return "cinaro cannot play it: 'flitool convert' refuses it (" + *refused + ")";
    return "cinaro plays it after 'flitool convert " + name + " OUT.fli'";
}

}  // namespace

int writeFlcInfoReport(std::span<const std::uint8_t> file, const std::string& name,
                       std::string& out) {
    const cinaro::FlcScan scan = cinaro::scanFlc(file);
    info::Findings found;

    out += name + ": " + std::to_string(file.size()) + " bytes\n";
    if (scan.state != cinaro::FlcScanState::TooShort)
        writeHeader(scan, file.size(), out);
    for (const cinaro::FlcTopChunk& c : scan.topChunks)
        out += format("chunk at offset %7zu: ", c.offset) + cinaro::flcChunkTypeName(c.type) +
               format(" %u (skipped)\n", static_cast<unsigned>(c.size));
    const bool walked = scan.state == cinaro::FlcScanState::Read;
    // Without a walk there are no pictures to compare, and true keeps the ring note away.
    const bool ringRestores = walked ? writeFrames(scan, out, found) : true;

    // At this point `found.problems` holds the frames' problems alone. Were addFileFindings called
    // first, a wrong oframe1 would make check 8 fail as if a frame were malformed.
    const Checks checks = judge(scan, file.size(), found.problems.size());
    addFileFindings(scan, checks, ringRestores, file.size(), found);
    writeChecks(checks, out);
    found.warnings = scan.warnings;
    info::appendFindings(found, out);

    out += name + ": " + info::verdict(found) + "; " + playText(scan, walked, name) + "\n";
    return found.problems.empty() ? kExitOk : kExitUnusable;
}

// convert's rule, kept beside the report that promises what convert does.
std::optional<std::string> fliConversionRefusal(const cinaro::FlcScan& scan) {
    return fliConversionRefusal(scan.header.width, scan.header.height, scan.stop,
                                scan.framesShown());
}

// Returns the first reason that applies: size, a broken walk, no frames, too many. A 640x480 file
// with a broken frame is thus refused for its size. Any stop refuses the file, even if some frames
// were read before it.
std::optional<std::string> fliConversionRefusal(int width, int height,
                                                const std::optional<std::string>& stop,
                                                std::size_t shown) {
    if (width != cinaro::kScreenWidth || height != cinaro::kScreenHeight)
        return "is " + std::to_string(width) + "x" + std::to_string(height) +
               ", but a FLI holds pictures of 320x200 only";
    if (stop)
        return *stop;
    if (shown == 0)
        return "holds no frame";
    // Exactly kMaxFrames frames still fit.
    if (shown > kMaxFrames)
        return std::to_string(shown) + " frames are more than a FLI holds (" +
               std::to_string(kMaxFrames) + ")";
    return std::nullopt;
}

}  // namespace flitool

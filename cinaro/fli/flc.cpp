/*
 * Reads the fixed header of a FLC file, decides whether the file can be read, and walks it to find
 * its frames without decoding them. FlcWalker's constructor checks the header and finds frame 1;
 * step() then moves pos_ forward chunk by chunk, and end() closes the walk and fills in the
 * totals. Findings go into one FlcScan, whose `state` tells whether the header was accepted and
 * whose `stop` holds the sentence about what ended the walk early. Stored frames are spans into
 * the caller's bytes, so those must outlive the scan.
 */
#include "cinaro/fli/flc.h"

#include <algorithm>
#include <cstdio>

#include "cinaro/fli/byte_reader.h"
#include "cinaro/fli/text_format.h"

namespace cinaro {

namespace {

std::string at(std::size_t offset) {
    return format("at offset %zu: ", offset);
}

// Ends in a colon and a space, so callers append the rest of the sentence directly: frameAt(3,
// 1234) gives "frame 3 at offset 1234: ".
std::string frameAt(std::size_t number, std::size_t offset) {
    return format("frame %zu ", number) + at(offset);
}

}  // namespace

// The reads run in file order, so a field's offset is the sum of what comes before it: `created`
// sits at 22 because two bytes at 20 are skipped, and oframe1 at 80 because 38 are skipped from
// 42. Adding or dropping a read shifts the fields after it. The last 40 of the 128 bytes are not
// read.
FlcHeader parseFlcHeader(std::span<const std::uint8_t, kFlcHeaderSize> bytes) {
    ByteReader in(bytes);
    FlcHeader h;
    h.size = in.u32();
    h.magic = in.u16();
    h.frames = in.u16();
    h.width = in.u16();
    h.height = in.u16();
    h.depth = in.u16();
    h.flags = in.u16();
    h.speedMs = in.u32();
    in.skip(2);
    h.created = in.u32();
    h.creator = in.u32();
    h.updated = in.u32();
    h.updater = in.u32();
    h.aspectDx = in.u16();
    h.aspectDy = in.u16();
    in.skip(38);
    h.oframe1 = in.u32();
    h.oframe2 = in.u32();
    return h;
}

std::uint16_t familyMagic(std::span<const std::uint8_t> file) {
    if (file.size() < 6)
        return 0;
    // Low byte first: 0x12 at offset 4 and 0xAF at offset 5 give 0xAF12.
    return static_cast<std::uint16_t>(file[4] | (file[5] << 8));
}

// True says only that the file is of this family; acceptHeader goes on to take kFlcMagic alone and
// reports the other three as unsupported.
bool isFlcFamilyMagic(std::uint16_t magic) {
    return magic == kFlcMagic || magic == kFlcDeepMagic || magic == kFlcHuffmanMagic ||
           magic == kFlcBwtMagic;
}

std::optional<FlcPicture> makeFlcPicture(int width, int height, std::string& error) {
    if (width < 1 || height < 1) {
        error = format("a picture of %dx%d has no pixels", width, height);
        return std::nullopt;
    }
    if (width > kFlcMaxSide || height > kFlcMaxSide) {
        error = format("a picture of %dx%d is over the %dx%d limit", width, height, kFlcMaxSide,
                       kFlcMaxSide);
        return std::nullopt;
    }
    FlcPicture picture;
    picture.width = width;
    picture.height = height;
    // The casts come before the multiplication so that it is done in size_t; at the limit, 8192 x
    // 8192 makes 67108864 bytes. knownBlack stays false although the pixels are zero, so a first
    // BLACK chunk still does its fill.
    picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return picture;
}

// Names chunks inside a frame as well as the top-level ones that step() meets, hence PREFIX,
// SEGMENT_TABLE and FRAME among the cases.
std::string flcChunkTypeName(std::uint16_t type) {
    switch (type) {
        case FLC_COLOR_256:
            return "COLOR_256";
        case FLC_DELTA_FLC:
            return "DELTA_FLC";
        case FLC_COLOR_64:
            return "COLOR_64";
        case FLC_DELTA_FLI:
            return "DELTA_FLI";
        case FLC_BLACK:
            return "BLACK";
        case FLC_BYTE_RUN:
            return "BYTE_RUN";
        case FLC_COPY:
            return "COPY";
        case FLC_PSTAMP:
            return "PSTAMP";
        case FLC_DTA_BRUN:
            return "DTA_BRUN";
        case FLC_DTA_COPY:
            return "DTA_COPY";
        case FLC_DTA_LC:
            return "DTA_LC";
        case kFlcPrefixChunk:
            return "PREFIX";
        case kFlcSegmentTable:
            return "SEGMENT_TABLE";
        case kFrameMagic:
            return "FRAME";
        default:
            // Type 14 comes out as "type 0x000E".
            return format("type 0x%04X", static_cast<unsigned>(type));
    }
}

std::size_t FlcScan::framesShown() const {
    // With 10 frames declared and the ring frame found, 11 are stored and 10 returned; a walk that
    // stopped after 4 gives 4.
    return std::min<std::size_t>(frames.size(), header.frames);
}

namespace {

// True when `count` chunks, at least one, follow the frame header at the
// start of `frame` (the rest of the file), each at least a chunk header
// long, and the last ends so near the end of the file that nothing else
// could follow: then the frame is the file's last, its size merely off.
bool chunksEndTheFile(std::span<const std::uint8_t> frame, unsigned count) {
    // Without chunks there is no evidence of where the frame really ends.
    if (count == 0)
        return false;
    std::size_t offset = kFrameHeaderSize;
    for (unsigned i = 0; i < count; ++i) {
        // `offset` never passes frame.size(), so the subtraction cannot wrap; the caller has made
        // sure that the 16 header bytes are there.
        if (frame.size() - offset < kChunkHeaderSize)
            return false;
        const auto [size, type] = parseChunkHeader(frame.subspan(offset).first<kChunkHeaderSize>());
        if (size < kChunkHeaderSize || size > frame.size() - offset)
            return false;
        offset += size;
    }
    // Of 100 bytes, one chunk of 80 after the 16-byte header ends at 96, and the 4 left cannot
    // hold another chunk header: true. A chunk of 70 leaves 14, so the answer is false.
    return frame.size() - offset < kChunkHeaderSize;
}

// Whether the header describes a FLC of 8 bits within the size limit; when
// not, sets why in `scan`.
bool acceptHeader(const FlcHeader& h, FlcScan& scan) {
    // The magic comes first, as the other fields can be relied on only once it fits. The first
    // check that fails sets both `state` and `stop`, and the later ones are not run.
    switch (h.magic) {
        case kFlcMagic:
            break;
        case kFlcDeepMagic:
            scan.state = FlcScanState::Unsupported;
            scan.stop =
                "header magic 0xAF44 marks a FLC of another colour depth, which is "
                "not supported";
            return false;
        case kFlcHuffmanMagic:
        case kFlcBwtMagic:
            scan.state = FlcScanState::Unsupported;
            scan.stop = format(
                "header magic 0x%04X marks a later FLC variant with other "
                "compressions, which is not supported",
                static_cast<unsigned>(h.magic));
            return false;
        default:
            scan.state = FlcScanState::NotFlc;
            scan.stop =
                format("not a FLC file: header magic 0x%04X is not 0xAF12", unsigned{h.magic});
            return false;
    }
    if (h.depth != 8) {
        scan.state = FlcScanState::Unsupported;
        scan.stop =
            format("a depth of %u bits per pixel is not supported (only 8)", unsigned{h.depth});
        return false;
    }
    if (h.width < 1 || h.height < 1 || h.width > kFlcMaxSide || h.height > kFlcMaxSide) {
        scan.state = FlcScanState::BadSize;
        scan.stop = h.width < 1 || h.height < 1
                        ? format("the declared picture of %ux%u has no pixels", unsigned{h.width},
                                 unsigned{h.height})
                        : format("the declared picture of %ux%u is over the %dx%d limit",
                                 unsigned{h.width}, unsigned{h.height}, kFlcMaxSide, kFlcMaxSide);
        return false;
    }
    return true;
}

// Where frame 1 starts: at oframe1, after listing the chunks between the
// header and it as far as they fit; nothing when oframe1 lies outside the
// file. 0 means the writer did not say; the frames then follow the header
// and whatever top-level chunks lie before them.
std::optional<std::size_t> findFirstFrame(std::span<const std::uint8_t> file, const FlcHeader& h,
                                          FlcScan& scan) {
    std::size_t pos = kFlcHeaderSize;
    if (h.oframe1 == 0)
        return pos;
    if (h.oframe1 < kFlcHeaderSize || h.oframe1 >= file.size()) {
        // The inner string lives until the end of this statement, so its c_str() is still valid
        // while the outer call reads it.
        scan.stop =
            format("oframe1 %u lies %s", static_cast<unsigned>(h.oframe1),
                   h.oframe1 < kFlcHeaderSize
                       ? "inside the 128-byte header"
                       : format("past the end of the file (%zu bytes)", file.size()).c_str());
        return std::nullopt;
    }
    const std::size_t first = h.oframe1;
    // With oframe1 at 200, a chunk of 72 bytes at 128 is listed and ends the loop exactly there.
    // One of 80 would reach into frame 1, so listing stops, but frame 1 is still taken to start at
    // 200.
    while (pos + kChunkHeaderSize <= first) {
        const auto [size, type] = parseChunkHeader(file.subspan(pos).first<kChunkHeaderSize>());
        if (size < kChunkHeaderSize || size > first - pos)
            break;
        scan.topChunks.push_back({pos, size, type});
        pos += size;
    }
    return first;
}

}  // namespace

FlcWalker::FlcWalker(std::span<const std::uint8_t> file) : file_(file) {
    FlcScan& scan = scan_;
    if (file.size() < kFlcHeaderSize) {
        scan.state = FlcScanState::TooShort;
        scan.stop = format("only %zu of the 128 header bytes are there", file.size());
        return;
    }
    const FlcHeader h = parseFlcHeader(file.first<kFlcHeaderSize>());
    // Stored before the check, so that the declared fields can be seen even when acceptHeader
    // refuses them.
    scan.header = h;
    if (!acceptHeader(h, scan))
        return;
    // Set before the search for frame 1: an oframe1 outside the file leaves `state` at Read with
    // `stop` set, and as walking_ is still false, step() returns false at once.
    scan.state = FlcScanState::Read;

    const std::optional<std::size_t> first = findFirstFrame(file, h, scan);
    if (!first)
        return;
    pos_ = *first;
    // One more than declared, for the ring frame; widened first, so 65535 frames give 65536 and
    // not 0.
    expected_ = h.frames == 0 ? 0 : std::size_t{h.frames} + 1;
    walking_ = true;
}

// Reads frames up to the ring frame, listing the top-level chunks between
// them.
bool FlcWalker::step() {
    const std::span<const std::uint8_t> file = file_;
    FlcScan& scan = scan_;
    std::size_t& pos = pos_;
    while (walking_ && scan.frames.size() < expected_) {
        const std::size_t number = scan.frames.size() + 1;
        // pos never passes the end, since it moves only by sizes checked against `left` or
        // straight to file.size(); the subtraction cannot wrap.
        const std::size_t left = file.size() - pos;
        if (left == 0) {
            // Only the ring frame may be missing; info says whether that matters.
            if (number != expected_)
                scan.stop = frameAt(number, pos) + "the file ends before this frame";
            return end();
        }
        if (left < kChunkHeaderSize) {
            scan.stop =
                at(pos) + format("only %zu bytes are left, too few for a chunk header", left);
            return end();
        }
        const auto [size, type] = parseChunkHeader(file.subspan(pos).first<kChunkHeaderSize>());
        if (type != kFrameMagic) {
            // The lower bound makes the walk advance with each chunk, the upper one keeps pos
            // inside the file.
            if (size < kChunkHeaderSize || size > left) {
                scan.stop = at(pos) + "top-level chunk " + flcChunkTypeName(type) +
                            format(" of size %u ", static_cast<unsigned>(size)) +
                            (size < kChunkHeaderSize
                                 ? std::string("is smaller than its 6-byte header")
                                 : format("runs past the end of the file (%zu bytes left)", left));
                return end();
            }
            scan.topChunks.push_back({pos, size, type});
            pos += size;
            continue;
        }
        if (left < kFrameHeaderSize) {
            scan.stop = frameAt(number, pos) +
                        format("only %zu of the 16 frame header bytes are there", left);
            return end();
        }
        const FrameHeader fh = parseFrameHeader(file.subspan(pos).first<kFrameHeaderSize>());
        // Compared as signed numbers, so a negative size ends here too and the casts to size_t
        // below cannot turn it into a huge one.
        if (fh.size < static_cast<std::int32_t>(kFrameHeaderSize)) {
            scan.stop = frameAt(number, pos) + format("size %d is below the 16-byte frame header",
                                                      static_cast<int>(fh.size));
            return end();
        }
        // Must come before the plain size check below, which would stop the walk. The chunk count
        // is taken as unsigned, as the decoder takes it.
        if (static_cast<std::size_t>(fh.size) > left &&
            chunksEndTheFile(file.subspan(pos), static_cast<std::uint16_t>(fh.chunkCount))) {
            scan.warnings.push_back(
                frameAt(number, pos) +
                format("size %d runs past the end of the file (%zu bytes left), but its "
                       "chunks all lie inside it; it is read as far as the file goes",
                       static_cast<int>(fh.size), left));
            // The header keeps its declared size while the span holds only the `left` bytes there
            // are, so the frame's real length is that of the span.
            scan.frames.push_back(
                {FileFormat::Flc, static_cast<int>(number), pos, fh, file.subspan(pos, left)});
            pos = file.size();
            return true;
        }
        if (static_cast<std::size_t>(fh.size) > left) {
            scan.stop = frameAt(number, pos) +
                        format("size %d runs past the end of the file (%zu bytes left)",
                               static_cast<int>(fh.size), left);
            return end();
        }
        const std::size_t frameSize = static_cast<std::size_t>(fh.size);
        scan.frames.push_back(
            {FileFormat::Flc, static_cast<int>(number), pos, fh, file.subspan(pos, frameSize)});
        pos += frameSize;
        return true;
    }
    // Reached when the expected frames are all found, when the header declares none, or when the
    // walk had ended or never began.
    return end();
}

bool FlcWalker::end() {
    // Makes the totals be taken once, at the end of a walk that really started; further calls to
    // step() change nothing.
    if (walking_) {
        scan_.ringFrame = expected_ > 0 && scan_.frames.size() == expected_;
        scan_.bytesAfter = file_.size() - pos_;
        walking_ = false;
    }
    return false;
}

FlcScan scanFlc(std::span<const std::uint8_t> file) {
    FlcWalker walk(file);
    while (walk.step()) {
    }
    return walk.take();
}

}  // namespace cinaro

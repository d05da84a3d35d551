/*
 * Turns one walk over an FLI frame into a chunk list and readable problem sentences. inspectFrame
 * hands walkFrame a Collector, which appends to the FrameInfo as the walk calls back, so both
 * lists keep the walk's order. Faults pass through describe, which supplies FLI's chunk names and
 * wording to describeFault.
 */
#include "cinaro/fli/inspect.h"

#include <array>
#include <cstdio>
#include <optional>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/fault_text.h"
#include "cinaro/fli/frame_walk.h"
#include "cinaro/fli/text_format.h"

namespace cinaro {

namespace {

// Returns nullopt for a kind that has no wording here, such as ChunkHeaderCut.
std::optional<std::string> fliChunkWords(const Fault& f) {
    const long long v = f.value;
    const long long d = f.detail;
    switch (f.kind) {
        case FaultKind::ChunkSizeOver16Bits:
            return format("size %lld is over 65535; the walk steps by its low 16 bits, %lld", v, d);
        case FaultKind::ChunkSizeBelowHeader:
            // A step of 0 would reach the same header again, so it gets its own ending; a step of
            // 4 puts the next header inside this one.
            return format(
                       "size %lld is below the 6-byte chunk header; its data is read from "
                       "offset 6 all the same, and ",
                       v) +
                   (v == 0 ? "as the walk cannot move on, the frame ends here"
                           : format("the next chunk starts %lld bytes on", v));
        case FaultKind::PayloadPastChunk:
            return format(
                "its data runs %lld byte%s past the end of the chunk, into the "
                "rest of the frame, where the player reads on",
                v, v == 1 ? "" : "s");
        case FaultKind::PayloadPastFrame:
            return "its data runs past the end of the frame";
        case FaultKind::LcNoLines:
            return "line count is 0";
        case FaultKind::WritePastPicture:
            return format("line %lld writes past the end of the picture", v);
        case FaultKind::CopyShort:
            return format("only %lld of the 64000 pixel bytes lie inside the frame", v);
        default:
            return std::nullopt;
    }
}

std::string describe(const Fault& f) {
    return describeFault(f, chunkTypeName, fliChunkWords);
}

class Collector final : public FrameObserver {
  public:
    explicit Collector(FrameInfo& info) : info_(info) {}
    // The index is dropped: push_back in walk order makes it the position in chunks.
    void chunk(int, std::uint32_t offset, const ChunkHeader& header) override {
        info_.chunks.push_back(ChunkInfo{offset, header.size, header.type});
    }
    void fault(const Fault& f) override { info_.problems.push_back(describe(f)); }

  private:
    // Held by reference, so the FrameInfo must outlive the walk.
    FrameInfo& info_;
};

}  // namespace

std::string chunkTypeName(std::uint16_t type) {
    switch (type) {
        case FLI_COLOR:
            return "FLI_COLOR";
        case FLI_LC:
            return "FLI_LC";
        case FLI_BLACK:
            return "FLI_BLACK";
        case FLI_BRUN:
            return "FLI_BRUN";
        case FLI_COPY:
            return "FLI_COPY";
        default:
            return format("type %u", static_cast<unsigned>(type));
    }
}

FrameInfo inspectFrame(std::span<const std::uint8_t> frame, Screen& screen) {
    FrameInfo info;
    // Taking the first 16 bytes needs that many; a shorter frame leaves the header's fields at 0.
    if (frame.size() >= kFrameHeaderSize)
        info.header = parseFrameHeader(frame.first<kFrameHeaderSize>());
    Collector collector(info);
    walkFrame(screen, frame, nullptr, &collector);
    return info;
}

FrameInfo inspectFrame(std::span<const std::uint8_t> frame) {
    // A new screen for each call, so a delta frame is decoded without the picture before it.
    ScreenBuffers scratch;
    return inspectFrame(frame, scratch.screen);
}

}  // namespace cinaro

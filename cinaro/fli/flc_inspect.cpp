#include <cstdio>

#include "cinaro/fli/flc.h"
#include "cinaro/fli/text_format.h"

namespace cinaro {

namespace {

std::string describeFlcFault(const Fault& f);

class Collector final : public FrameObserver {
  public:
    explicit Collector(FlcFrameInfo& info) : info_(info) {}
    void chunk(int, std::uint32_t offset, const ChunkHeader& header) override {
        info_.chunks.push_back(ChunkInfo{offset, header.size, header.type});
    }
    void fault(const Fault& f) override {
        (f.kind == FaultKind::CopyRowsPadded ? info_.notes : info_.problems)
            .push_back(describeFlcFault(f));
    }

  private:
    FlcFrameInfo& info_;
};

std::string describeFlcFault(const Fault& f) {
    const long long v = f.value;
    const long long d = f.detail;
    switch (f.kind) {
        case FaultKind::FrameBelowHeader:
            return format("size %lld is below the 16-byte frame header", v);
        case FaultKind::ChunksMissing:
            return format("chunk count is %lld, but the frame ends after %lld chunk%s", v, d,
                          d == 1 ? "" : "s");
        default:
            break;
    }
    std::string where = format("chunk %d", f.chunkIndex);
    if (f.kind != FaultKind::ChunkHeaderCut)
        where += " (" + flcChunkTypeName(f.chunkType) + ")";
    where += format(" at offset %u: ", static_cast<unsigned>(f.chunkOffset));
    switch (f.kind) {
        case FaultKind::ChunkHeaderCut:
            return where + format("only %lld bytes are left for its 6-byte header", d);
        case FaultKind::ChunkSizeBelowHeader:
            return where + format("size %lld is below the 6-byte chunk header", v);
        case FaultKind::ChunkPastFrame:
            return where +
                   format("size %lld runs past the end of the frame (%lld bytes left)", v, d);
        case FaultKind::PayloadPastChunk:
            return where + "its data runs past the end of the chunk";
        case FaultKind::ColorPastLastEntry:
            return where + format("a packet reaches entry %lld, past entry 255", v);
        case FaultKind::LineSkipPastBottom:
            return where + format("a line skip moves to line %lld, below the picture", v);
        case FaultKind::LinesPastBottom:
            return where + format("line %lld is below the picture", v);
        case FaultKind::UndefinedOpcode:
            return where + format("word 0x%04llX has the undefined opcode 01", v);
        case FaultKind::WritePastRightEdge:
            return where + format("line %lld writes past the right edge", v);
        case FaultKind::CopyShort:
            return where + format("only %lld of the %lld pixel bytes lie inside the chunk", v, d);
        case FaultKind::CopyRowsPadded:
            return where + "rows padded to a multiple of 4 bytes";
        default:
            return where + "unknown problem";
    }
}

}  // namespace

FlcFrameInfo inspectFlcFrame(std::span<const std::uint8_t> frame, FlcPicture& picture) {
    FlcFrameInfo info;
    Collector collector(info);
    decodeFlcFrame(picture, frame, &collector);
    return info;
}

}  // namespace cinaro

/*
 * Decodes a frame while turning what the decoder reports into a list of chunks and readable
 * sentences. inspectFlcFrame passes a Collector to decodeFlcFrame as its observer, which fills the
 * FlcFrameInfo as the calls come in. The wording comes from describeFault, given the FLC chunk
 * names and phrases.
 */
#include <cstdio>
#include <optional>

#include "cinaro/fli/fault_text.h"
#include "cinaro/fli/flc.h"
#include "cinaro/fli/text_format.h"

namespace cinaro {

namespace {

// Declared ahead because Collector calls it.
std::string describeFlcFault(const Fault& f);

class Collector final : public FrameObserver {
  public:
    explicit Collector(FlcFrameInfo& info) : info_(info) {}
    void chunk(int, std::uint32_t offset, const ChunkHeader& header) override {
        info_.chunks.push_back(ChunkInfo{offset, header.size, header.type});
    }
    // Padded rows count as a remark; other faults are problems.
    void fault(const Fault& f) override {
        (f.kind == FaultKind::CopyRowsPadded ? info_.notes : info_.problems)
            .push_back(describeFlcFault(f));
    }

  private:
    FlcFrameInfo& info_;
};

// What value and detail hold depends on the kind, as set where the fault is reported. Kinds
// without a phrase here give nothing, which leaves them to describeFault.
std::optional<std::string> flcChunkWords(const Fault& f) {
    const long long v = f.value;
    const long long d = f.detail;
    switch (f.kind) {
        case FaultKind::ChunkSizeBelowHeader:
            return format("size %lld is below the 6-byte chunk header", v);
        case FaultKind::PayloadPastChunk:
            return "its data runs past the end of the chunk";
        case FaultKind::LineSkipPastBottom:
            return format("a line skip moves to line %lld, below the picture", v);
        case FaultKind::LinesPastBottom:
            return format("line %lld is below the picture", v);
        case FaultKind::UndefinedOpcode:
            return format("word 0x%04llX has the undefined opcode 01", v);
        case FaultKind::WritePastRightEdge:
            return format("line %lld writes past the right edge", v);
        case FaultKind::CopyShort:
            return format("only %lld of the %lld pixel bytes lie inside the chunk", v, d);
        case FaultKind::CopyRowsPadded:
            return "rows padded to a multiple of 4 bytes";
        default:
            return std::nullopt;
    }
}

std::string describeFlcFault(const Fault& f) {
    return describeFault(f, flcChunkTypeName, flcChunkWords);
}

}  // namespace

// Changes `picture` just as playing the frame would, so frames are to be inspected in order on the
// same picture.
FlcFrameInfo inspectFlcFrame(std::span<const std::uint8_t> frame, FlcPicture& picture) {
    FlcFrameInfo info;
    Collector collector(info);
    decodeFlcFrame(picture, frame, &collector);
    return info;
}

}  // namespace cinaro

/*
 * Turns one fault into a line of report text. Faults of the whole frame return from the first
 * switch; the rest get a chunk prefix, then the format's own words if it gives any, else the
 * shared ones.
 */
#include "cinaro/fli/fault_text.h"

#include "cinaro/fli/text_format.h"

namespace cinaro {

std::string describeFault(const Fault& f, std::string (*typeName)(std::uint16_t),
                          OwnChunkWords own) {
    const long long v = f.value;
    const long long d = f.detail;
    switch (f.kind) {
        case FaultKind::FrameBelowHeader:
            return format("size %lld is below the 16-byte frame header", v);
        case FaultKind::FrameBytesShort:
            // The detail comes first here: value 16 with detail 10 reads "only 10 of its 16 bytes
            // are there".
            return format("only %lld of its %lld bytes are there", d, v);
        case FaultKind::ChunksMissing:
            return format("chunk count is %lld, but the frame ends after %lld chunk%s", v, d,
                          d == 1 ? "" : "s");
        default:
            break;
    }
    std::string where = format("chunk %d", f.chunkIndex);
    // A cut header has no complete type field to name.
    if (f.kind != FaultKind::ChunkHeaderCut)
        where += " (" + typeName(f.chunkType) + ")";
    where += format(" at offset %u: ", static_cast<unsigned>(f.chunkOffset));
    if (std::optional<std::string> words = own(f))
        return where + *words;
    switch (f.kind) {
        case FaultKind::ChunkHeaderCut:
            return where + format("only %lld bytes are left for its 6-byte header", d);
        case FaultKind::ChunkPastFrame:
            return where +
                   format("size %lld runs past the end of the frame (%lld bytes left)", v, d);
        case FaultKind::ColorPastLastEntry:
            return where + format("a packet reaches entry %lld, past entry 255", v);
        default:
            // Kinds without shared words, such as PayloadPastChunk, end here unless own words
            // them.
            return where + "unknown problem";
    }
}

}  // namespace cinaro

/*
 * Writes a FLC as a GIF by decoding its shown frames twice. The first pass only notes which pixel
 * indices occur, because the new numbering must be settled before the global colour table can be
 * built from it. The second pass starts again from a fresh picture and adds each frame with its
 * delay, while the writer's callback sends the bytes to an OutputFile. That file is committed
 * last, once the writer has finished without failure.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/png_write.h"

namespace flitool {

namespace {

// GIF and our PNG rows take sizes of 16 bits.
constexpr long kMaxOutputSide = 65535;

// Prints the refusal itself, so the caller only returns a status. The limit is inclusive: a width
// of 8000 enlarged 8 times is 64000 and fits, 9 times is 72000 and does not.
bool scaledSizeFits(const cinaro::FlcHeader& h, int scale, const std::string& path) {
    if (long{h.width} * scale <= kMaxOutputSide && long{h.height} * scale <= kMaxOutputSide)
        return true;
    std::fprintf(stderr, "flitool export: %s: %ux%u enlarged %d times is over %ld pixels a side\n",
                 path.c_str(), unsigned{h.width}, unsigned{h.height}, scale, kMaxOutputSide);
    return false;
}

}  // namespace

int exportFlcGif(const std::string& path, const std::string& gifPath, int scale) {
    const auto loaded = loadFlc(path, "flitool export");
    if (!loaded)
        return kExitUnusable;
    const cinaro::FlcScan& scan = loaded->scan;
    if (!scaledSizeFits(scan.header, scale, path))
        return kExitBadArguments;
    const std::size_t shown = scan.framesShown();
    // Must come before scan.frames[0] is used below, and before the output is opened, so that a
    // file with nothing to show starts no output.
    if (shown == 0) {
        std::fprintf(stderr, "flitool export: %s: %s\n", path.c_str(),
                     scan.stop ? scan.stop->c_str() : "the frame count is 0");
        return kExitUnusable;
    }
    const std::vector<std::uint16_t> delays = gifDelaysForMs(shown, scan.header.speedMs);

    std::string error;
    // The GIF goes to its temporary file as it is made.
    OutputFile output;
    if (!output.open(gifPath, error)) {
        std::fprintf(stderr, "flitool export: %s: cannot be written: %s\n", gifPath.c_str(),
                     error.c_str());
        return 1;
    }
    IndexRenumbering numbering;
    {
        // This picture belongs to the first pass alone and is released at the end of the block,
        // before the second pass makes its own.
        auto ahead = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);
        for (std::size_t n = 0; n < shown; ++n) {
            cinaro::decodeFlcFrame(*ahead, scan.frames[n].bytes);
            numbering.note(ahead->pixels);
        }
    }
    // A FLC frame may hold only changes to the picture before it, so the second pass cannot go on
    // from the first one's last picture. Frame 0 is decoded here because the global table is made
    // from its palette.
    auto picture = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);
    cinaro::decodeFlcFrame(*picture, scan.frames[0].bytes);
    const std::vector<std::uint8_t> global = numbering.table(picture->palette);
    // scaledSizeFits has kept both products within 65535, so the casts cut nothing. The callback
    // refers to `output` and `error`, which are declared earlier and so outlive the writer.
    GifWriter writer(
        static_cast<std::uint16_t>(picture->width * scale),
        static_cast<std::uint16_t>(picture->height * scale), global, 0,
        [&](std::span<const std::uint8_t> bytes) { return output.write(bytes, error); });
    std::vector<std::uint8_t> previousPixels;
    std::vector<std::uint8_t> previousTable;
    std::vector<std::uint8_t> table;
    // Frame 0 is already in the picture, so decoding starts at n = 1.
    for (std::size_t n = 0; n < shown && !writer.failed(); ++n) {
        if (n > 0)
            cinaro::decodeFlcFrame(*picture, scan.frames[n].bytes);
        // `table` lives outside the loop and keeps its value while the palette stays the same. In
        // the first round previousTable is empty, so it is always built then.
        std::vector<std::uint8_t> shownTable(picture->palette.begin(), picture->palette.end());
        // Most frames keep the palette of the frame before.
        if (shownTable != previousTable)
            table = numbering.table(shownTable);
        const GifFrame frame{picture->pixels, shownTable,      previousPixels,        previousTable,
                             picture->width,  picture->height, numbering.newIndexOf()};
        // A colour table goes along only when it differs from the global one; otherwise the span
        // is empty.
        addExportFrame(writer, frame, scale,
                       table != global ? std::span<const std::uint8_t>(table)
                                       : std::span<const std::uint8_t>(),
                       delays[n]);
        // The previous picture and palette may be replaced only after addExportFrame, since
        // `frame` is built from them. Moving shownTable away has to wait for the same reason.
        previousPixels.assign(picture->pixels.begin(), picture->pixels.end());
        previousTable = std::move(shownTable);
    }
    writer.finish();
    if (writer.failed() || !output.commit(error)) {
        std::fprintf(stderr, "flitool export: %s: cannot be written: %s\n", gifPath.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    // The GIF has already been committed here. With 10 frames in the header and 6 shown, the 6
    // stay in the file, but the status still reports the failure.
    if (shown < scan.header.frames) {
        std::fprintf(stderr, "flitool export: %s: %s; wrote the %s before it\n", path.c_str(),
                     scan.stop ? scan.stop->c_str() : "frames are missing",
                     countOf(shown, "frame").c_str());
        return kExitUnusable;
    }
    return kExitOk;
}

}  // namespace flitool

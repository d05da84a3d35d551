/*
 * Decodes the frames of a FLI and writes them as a GIF enlarged by a whole scale. The frames are
 * decoded twice: a first pass only notes which palette indices the pictures use, because the
 * renumbered global colour table has to be ready when the writer is made; the second decodes again
 * with the palette and adds the frames. The output gathers in a temporary file that is committed
 * last. A FLI that breaks off part way still gives a GIF of the frames before that point, with a
 * failing exit status.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/cli/progress.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/palettes/dac_palette.h"

namespace flitool {

namespace {

using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

// Converts level by level, so the result keeps the palette's length and order and its entries
// still match the pixel indices.
std::vector<std::uint8_t> table8(const std::vector<std::uint8_t>& palette) {
    std::vector<std::uint8_t> out(palette.size());
    std::transform(palette.begin(), palette.end(), out.begin(), cinaro::expandDacLevel);
    return out;
}

}  // namespace

int exportGif(const std::string& fliPath, const std::string& gifPath, int scale) {
    // GIF sizes are 16-bit; flitool export accepts scales of 1 to 16.
    if (scale < 1 || scale > 16) {
        std::fprintf(stderr, "flitool export: --scale takes a whole number from 1 to 16\n");
        return kExitBadArguments;
    }
    if (inputAtOutput(gifPath, {fliPath})) {
        std::fprintf(stderr, "flitool export: %s is the same file as the input %s\n",
                     gifPath.c_str(), fliPath.c_str());
        return kExitBadArguments;
    }
    const auto loaded = loadFli(fliPath, "flitool export");
    if (!loaded)
        return kExitUnusable;
    const FliScan& scan = loaded->scan;
    std::string error;
    const int frameCount = scan.header->frameCount;
    if (frameCount < 1) {
        std::fprintf(stderr, "flitool export: %s: frame count %d leaves no frame to show\n",
                     fliPath.c_str(), frameCount);
        return kExitUnusable;
    }
    // One pass shows frames 1 to frameCount; the ring frame only leads into the next.
    const std::size_t shown =
        std::min<std::size_t>(scan.frames.size(), static_cast<std::size_t>(frameCount));
    // The frame count is at least 1 here, so this means the scan found no frame at all. With a
    // count of 10, 11 scanned frames show 10 and 7 scanned frames show 7. The message relies on
    // scan.stop being set whenever fewer frames were scanned than the header counts, as does the
    // last check below.
    if (shown == 0) {
        std::fprintf(stderr, "flitool export: %s: %s\n", fliPath.c_str(), scan.stop->c_str());
        return kExitUnusable;
    }
    // A speed of 0 or below still shows each frame for one retrace, about a tick.
    const long ticks = std::max<long>(scan.header->speed, 1);
    const std::vector<std::uint16_t> delays = gifDelaysFor(shown, ticks);

    // The colours the player's window shows.
    cinaro::ScreenBuffers decoded;
    DacPalette dac;
    // Frame 0 is decoded ahead of the main loop because its palette gives the global table; the
    // loop therefore decodes only from n = 1 on.
    cinaro::decodeFrame(decoded.screen, scan.frames[0].bytes, &dac);

    // The GIF goes to its temporary file as it is made.
    OutputFile output;
    if (!output.open(gifPath, error)) {
        std::fprintf(stderr, "flitool export: %s: cannot be written: %s\n", gifPath.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    IndexRenumbering numbering;
    {
        // Separate buffers leave `decoded` at frame 0, where the main loop starts. A frame may
        // change only part of the picture before it, so both passes go through the frames in
        // order.
        cinaro::ScreenBuffers ahead;
        for (std::size_t n = 0; n < shown; ++n) {
            cinaro::decodeFrame(ahead.screen, scan.frames[n].bytes, nullptr);
            numbering.note(ahead.pixels);
        }
    }
    const std::vector<std::uint8_t> global = numbering.table(table8(dac.levels()));
    // The lambda holds `output` and `error` by reference: both have to outlive the writer, and a
    // failed write leaves its reason in `error` for the message after the loop.
    GifWriter writer(
        static_cast<std::uint16_t>(kScreenWidth * scale),
        static_cast<std::uint16_t>(kScreenHeight * scale), global, 0,
        [&](std::span<const std::uint8_t> bytes) { return output.write(bytes, error); });
    std::vector<std::uint8_t> previousPixels;
    std::vector<std::uint8_t> previousTable;
    std::vector<std::uint8_t> table;
    Progress progress("flitool export", shown, progressShown(shown));
    for (std::size_t n = 0; n < shown && !writer.failed(); ++n) {
        progress.update(n);
        if (n > 0)
            cinaro::decodeFrame(decoded.screen, scan.frames[n].bytes, &dac);
        std::vector<std::uint8_t> shownTable = table8(dac.levels());
        // Most frames keep the palette of the frame before.
        if (shownTable != previousTable)
            table = numbering.table(shownTable);
        // For frame 0 `table` equals `global`, so no table of its own is passed; a later frame
        // passes one only while its colours differ from the global ones.
        const GifFrame frame{decoded.pixels, shownTable,    previousPixels,        previousTable,
                             kScreenWidth,   kScreenHeight, numbering.newIndexOf()};
        addExportFrame(writer, frame, scale,
                       table != global ? std::span<const std::uint8_t>(table)
                                       : std::span<const std::uint8_t>(),
                       delays[n]);
        // Updated only after the frame is added, since the frame is described against the picture
        // and table before it. At n = 0 both are still empty.
        previousPixels.assign(decoded.pixels.begin(), decoded.pixels.end());
        previousTable = std::move(shownTable);
    }
    progress.clear();
    writer.finish();
    // The writer finishes before the commit, and a failed writer skips the commit, so an
    // incomplete GIF is not put in place.
    if (writer.failed() || !output.commit(error)) {
        std::fprintf(stderr, "flitool export: %s: cannot be written: %s\n", gifPath.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    if (shown < static_cast<std::size_t>(frameCount)) {
        std::fprintf(stderr, "flitool export: %s: %s; wrote the %s before it\n", fliPath.c_str(),
                     scan.stop->c_str(), countOf(shown, "frame").c_str());
        return kExitUnusable;
    }
    return kExitOk;
}

}  // namespace flitool

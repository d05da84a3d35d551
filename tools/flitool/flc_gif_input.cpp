/*
 * Plays the images of a GIF onto a canvas and hands each composed frame to a callback as an
 * indexed picture. The canvas holds palette indices when one table serves all images; otherwise it
 * holds 24-bit colours, and each frame gets a palette built from the colours it shows. The image's
 * disposal then readies the canvas for the next one. Failure can come after some frames have
 * already been handed over.
 */
#include "tools/flitool/flc_gif_input.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace flitool {

namespace {

// Packs red, green and blue from the top down. In a table of 6 bytes index 1 ends at byte 5 and is
// read; index 2 would need byte 8 and gives 0.
std::uint32_t colourAt(const std::vector<std::uint8_t>& table, unsigned index) {
    // Indices beyond the table show black.
    if (3 * std::size_t{index} + 2 >= table.size())
        return 0;
    return (std::uint32_t{table[3 * index]} << 16) | (table[3 * index + 1] << 8) |
           table[3 * index + 2];
}

}  // namespace

bool composeGifAnySize(
    const GifFile& gif,
    const std::function<void(const cinaro::FlcPicture&, std::uint16_t delayCs)>& frame,
    std::string& error) {
    auto made = cinaro::makeFlcPicture(gif.width, gif.height, error);
    if (!made) {
        error = "has a logical screen that is not usable: " + error;
        return false;
    }
    cinaro::FlcPicture& picture = *made;
    const int width = gif.width;
    const int height = gif.height;
    const bool sameTable =
        !gif.globalTable.empty() &&
        std::all_of(gif.images.begin(), gif.images.end(), [&](const GifImage& image) {
            return image.localTable.empty() || image.localTable == gif.globalTable;
        });
    // In the same form as the canvas cells: an index with one shared table, else a packed colour.
    const std::uint32_t background =
        sameTable ? gif.backgroundIndex : colourAt(gif.globalTable, gif.backgroundIndex);
    if (sameTable)
        std::copy_n(gif.globalTable.begin(),
                    std::min(gif.globalTable.size(), picture.palette.size()),
                    picture.palette.begin());

    std::vector<std::uint32_t> canvas(picture.pixels.size(), background);
    std::vector<std::uint32_t> saved;
    for (std::size_t n = 0; n < gif.images.size(); ++n) {
        const GifImage& image = gif.images[n];
        const std::vector<std::uint8_t>& table =
            image.localTable.empty() ? gif.globalTable : image.localTable;
        if (table.empty()) {
            error = "image " + std::to_string(n + 1) + " has no colour table";
            return false;
        }
        // Kept before drawing, so that the disposal below can take this image off again.
        if (image.disposal == GifDisposal::RestorePrevious)
            saved = canvas;
        // Clipped to the screen, while rows still step by the full image width: at left 300, an
        // image 40 wide on a screen of 320 draws 20 columns and skips 20.
        const int right = std::min<int>(image.left + image.width, width);
        const int bottom = std::min<int>(image.top + image.height, height);
        for (int y = image.top; y < bottom; ++y) {
            const std::uint8_t* row =
                image.indices.data() + std::size_t{image.width} * (y - image.top);
            for (int x = image.left; x < right; ++x) {
                const unsigned index = row[x - image.left];
                if (static_cast<int>(index) == image.transparentIndex)
                    continue;
                canvas[static_cast<std::size_t>(width) * y + x] =
                    sameTable ? index : colourAt(table, index);
            }
        }

        if (sameTable) {
            std::transform(canvas.begin(), canvas.end(), picture.pixels.begin(),
                           [](std::uint32_t v) { return static_cast<std::uint8_t>(v); });
        } else {
            // Numbered afresh for each frame in order of first appearance, so a colour's index may
            // differ between frames.
            std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
            picture.palette.fill(0);
            for (std::size_t i = 0; i < canvas.size(); ++i) {
                auto [at, added] =
                    indexOf.try_emplace(canvas[i], static_cast<std::uint8_t>(indexOf.size()));
                if (added) {
                    // The 256th colour gets index 255. The 257th would wrap round to 0, so it is
                    // refused before its index is used.
                    if (indexOf.size() > 256) {
                        error = "frame " + std::to_string(n + 1) +
                                " shows more than 256 colours at once";
                        return false;
                    }
                    picture.palette[3 * at->second] = static_cast<std::uint8_t>(canvas[i] >> 16);
                    picture.palette[3 * at->second + 1] = static_cast<std::uint8_t>(canvas[i] >> 8);
                    picture.palette[3 * at->second + 2] = static_cast<std::uint8_t>(canvas[i]);
                }
                picture.pixels[i] = at->second;
            }
        }
        // The same picture is reused for the next frame, so a callback must copy what it wants to
        // keep. It runs before the disposal, which would otherwise take the image away unseen.
        frame(picture, image.delayCs);

        // An image wholly right of the screen has right at or below left, which would give
        // std::fill a reversed range.
        if (image.disposal == GifDisposal::RestoreBackground && image.left < right) {
            for (int y = image.top; y < bottom; ++y)
                std::fill(canvas.begin() + static_cast<std::ptrdiff_t>(width) * y + image.left,
                          canvas.begin() + static_cast<std::ptrdiff_t>(width) * y + right,
                          background);
        } else if (image.disposal == GifDisposal::RestorePrevious) {
            canvas = saved;
        }
    }
    return true;
}

}  // namespace flitool

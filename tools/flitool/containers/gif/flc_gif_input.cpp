/*
 * Turns the images of a GIF into full pictures of the GIF's own size. A first pass over the bytes
 * checks the screen and looks for a shared colour table; a second decodes the images onto a canvas
 * that lasts from one image to the next. For the whole GIF the canvas holds either palette indices
 * or packed colours, and the composer's end turns it into an 8-bit picture. That picture goes to
 * the caller before dispose prepares the canvas for the next image.
 */
#include "tools/flitool/containers/gif/flc_gif_input.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace flitool {

namespace {

// Packs a table entry as 0xRRGGBB, so the bytes 255, 128, 0 give 0xFF8000. The check tests the
// entry's last byte: in a 12-byte table index 3 ends at byte 11 and is read, while index 4 would
// end at byte 14 and gives 0.
std::uint32_t colourAt(const std::vector<std::uint8_t>& table, unsigned index) {
    // Indices beyond the table show black.
    if (3 * std::size_t{index} + 2 >= table.size())
        return 0;
    return (std::uint32_t{table[3 * index]} << 16) | (table[3 * index + 1] << 8) |
           table[3 * index + 2];
}

}  // namespace

namespace {

// Composes images one at a time onto a logical screen of any size up to
// FLC's cap; memory is the screen, a saved copy and one picture.
class AnySizeComposer {
  public:
    // Keeps a reference to `screen`, which must outlive the composer. The size of `picture` sets
    // that of the canvas.
    AnySizeComposer(const GifFile& screen, bool sameTable, cinaro::FlcPicture picture)
        : screen_(screen), sameTable_(sameTable), picture_(std::move(picture)) {
        background_ = sameTable ? screen.backgroundIndex
                                : colourAt(screen.globalTable, screen.backgroundIndex);
        // With one table the palette is filled here once and end leaves it alone. A table shorter
        // than the palette fills only its first entries.
        if (sameTable)
            std::copy_n(screen.globalTable.begin(),
                        std::min(screen.globalTable.size(), picture_.palette.size()),
                        picture_.palette.begin());
        canvas_.assign(picture_.pixels.size(), background_);
    }

    // Must run before the rows of each image. It keeps pointers to the image and its table, so
    // both must stay alive until dispose.
    bool begin(const GifImage& image, std::size_t number, std::string& error) {
        image_ = &image;
        table_ = image.localTable.empty() ? &screen_.globalTable : &image.localTable;
        if (table_->empty()) {
            error = "image " + std::to_string(number) + " has no colour table";
            return false;
        }
        // Saved before the first row is drawn, because dispose has to bring back what lay beneath
        // this image.
        if (image.disposal == GifDisposal::RestorePrevious)
            saved_ = canvas_;
        // Cuts the image at the screen's right edge: on a 320-wide screen, left 300 and width 50
        // give 320, not 350. An image that starts at 330 also gets 320, so its rows draw nothing.
        right_ = std::min<int>(image.left + image.width, picture_.width);
        return true;
    }

    void row(std::size_t y, const std::uint8_t* indices) {
        const GifImage& image = *image_;
        const std::size_t screenY = image.top + y;
        if (screenY >= static_cast<std::size_t>(picture_.height))
            return;
        std::uint32_t* out = canvas_.data() + static_cast<std::size_t>(picture_.width) * screenY;
        for (int x = image.left; x < right_; ++x) {
            const unsigned index = indices[x - image.left];
            // A transparent pixel keeps what earlier images or the background left on the canvas.
            if (static_cast<int>(index) == image.transparentIndex)
                continue;
            out[x] = sameTable_ ? index : colourAt(*table_, index);
        }
    }

    bool end(std::size_t number, std::string& error) {
        if (sameTable_) {
            std::transform(canvas_.begin(), canvas_.end(), picture_.pixels.begin(),
                           [](std::uint32_t v) { return static_cast<std::uint8_t>(v); });
        } else {
            // Numbers the colours afresh for each frame, from the first pixel on: red, blue, red
            // become 0, 1, 0. The same colour can therefore have another index in the next frame.
            std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
            picture_.palette.fill(0);
            for (std::size_t i = 0; i < canvas_.size(); ++i) {
                // A new colour gets the count of those before it. The 257th would wrap to index 0,
                // but the check below returns before that index is used.
                auto [at, added] =
                    indexOf.try_emplace(canvas_[i], static_cast<std::uint8_t>(indexOf.size()));
                if (added) {
                    if (indexOf.size() > 256) {
                        error = "frame " + std::to_string(number) +
                                " shows more than 256 colours at once";
                        return false;
                    }
                    picture_.palette[3 * at->second] = static_cast<std::uint8_t>(canvas_[i] >> 16);
                    picture_.palette[3 * at->second + 1] =
                        static_cast<std::uint8_t>(canvas_[i] >> 8);
                    picture_.palette[3 * at->second + 2] = static_cast<std::uint8_t>(canvas_[i]);
                }
                picture_.pixels[i] = at->second;
            }
        }
        return true;
    }

    // Needs the image and right edge that begin set, and must follow end, or the image would be
    // missing from its own frame.
    void dispose() {
        const GifImage& image = *image_;
        const int width = picture_.width;
        const int bottom = std::min<int>(image.top + image.height, picture_.height);
        // An image wholly to the right of the screen has `left` at or past `right_`; without this
        // test std::fill could get a range that ends before it starts.
        if (image.disposal == GifDisposal::RestoreBackground && image.left < right_) {
            for (int y = image.top; y < bottom; ++y)
                std::fill(canvas_.begin() + static_cast<std::ptrdiff_t>(width) * y + image.left,
                          canvas_.begin() + static_cast<std::ptrdiff_t>(width) * y + right_,
                          background_);
        } else if (image.disposal == GifDisposal::RestorePrevious) {
            canvas_ = saved_;
        }
    }

    const cinaro::FlcPicture& picture() const { return picture_; }

  private:
    const GifFile& screen_;
    bool sameTable_;
    cinaro::FlcPicture picture_;
    std::uint32_t background_ = 0;
    // One value per pixel, an index or 0xRRGGBB as `sameTable_` says; `background_` has the same
    // form.
    std::vector<std::uint32_t> canvas_;
    std::vector<std::uint32_t> saved_;
    const GifImage* image_ = nullptr;
    const std::vector<std::uint8_t>* table_ = nullptr;
    int right_ = 0;
};

}  // namespace

bool composeGifAnySize(
    std::span<const std::uint8_t> bytes,
    const std::function<void(const cinaro::FlcPicture&, std::uint16_t delayCs)>& frame,
    std::string& error, std::size_t maxFrames) {
    // A first walk decodes nothing: the screen is checked before any image
    // is read, the images are counted, and it shows whether every image
    // shares one colour table.
    std::optional<cinaro::FlcPicture> made;
    // The check also makes the picture and leaves it in `made`, from where the composer takes it
    // over once the outline has succeeded.
    const auto screenUsable = [&](const GifFile& gif, std::string& why) {
        made = cinaro::makeFlcPicture(gif.width, gif.height, why);
        if (!made)
            why = "has a logical screen that is not usable: " + why;
        return made.has_value();
    };
    GifOutline outline;
    if (!outlineGif(bytes, screenUsable, maxFrames, outline, error))
        return false;
    GifFile& screen = outline.screen;
    AnySizeComposer composer(screen, outline.sameTable, std::move(*made));
    return composeGifImages(
        bytes, screen, composer,
        [&](const GifImage& image, std::size_t number, std::string& why) {
            if (!composer.end(number, why))
                return false;
            // Hands out the composer's own picture, which the next image overwrites, so a receiver
            // that needs it longer must copy it.
            frame(composer.picture(), image.delayCs);
            composer.dispose();
            return true;
        },
        error);
}

}  // namespace flitool

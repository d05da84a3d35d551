/*
 * Composes GIF images into 320x200 pictures whose palettes hold 6-bit levels. One entry point
 * takes images already decoded, the other walks the raw bytes, first for an outline and then image
 * by image; both use the same composer. Each image goes through begin, its rows and end, which
 * produces the picture and then applies the disposal, leaving the canvas ready for the next image.
 * The canvas holds indices while one table serves the whole GIF, otherwise packed colours that a
 * ColourIndexer turns into indices again.
 */
#include "tools/flitool/containers/gif/gif_composer.h"

#include <algorithm>

#include "tools/flitool/palettes/colour_indexer.h"

namespace flitool {

namespace {

using cinaro::kPixelCount;
using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

// Keeps the size and order of the table, so pixel indices still fit and an empty table stays
// empty, which begin relies on. Different 8-bit colours can fall on the same 6-bit level and then
// count as one colour.
std::vector<std::uint8_t> levels6(std::span<const std::uint8_t> table) {
    std::vector<std::uint8_t> out(table.size());
    std::transform(table.begin(), table.end(), out.begin(), level8To6);
    return out;
}

// Composes images one at a time onto the logical screen, as a viewer shows
// them; memory is the screen, a saved copy of it and one picture.
class GifComposer {
  public:
    // Keeps only a converted copy of the global table, so the composer holds no reference to
    // `screen`.
    GifComposer(const GifFile& screen, bool sameTable)
        : sameTable_(sameTable), global6_(levels6(screen.globalTable)) {
        // The background takes the form of the canvas: an index with one shared table, else a
        // packed 6-bit colour.
        background_ =
            sameTable ? screen.backgroundIndex : colourAt(global6_, screen.backgroundIndex);
        canvas_.assign(kPixelCount, background_);
        // The only place that sets the palette in the shared case. A table of 4 colours has 12
        // bytes and fills just the first 12.
        if (sameTable)
            std::copy_n(global6_.begin(), std::min(global6_.size(), picture_.palette.size()),
                        picture_.palette.begin());
    }

    // Starts image `number` (from 1); false when it cannot be shown.
    bool begin(const GifImage& image, std::size_t number, std::string& error) {
        image_ = &image;
        // Converted before `table6_` may point to it. An image without a table of its own falls
        // back to the global one.
        local6_ = levels6(image.localTable);
        table6_ = image.localTable.empty() ? &global6_ : &local6_;
        if (table6_->empty()) {
            error = "image " + std::to_string(number) + " has no colour table";
            return false;
        }
        // Taken before any row changes the canvas, since end restores this state.
        if (image.disposal == GifDisposal::RestorePrevious)
            saved_ = canvas_;
        // Left 310 and width 20 give 320, so the last 10 indices of each row are dropped. If
        // `left` is 320 or more, no pixel is drawn.
        right_ = std::min<int>(image.left + image.width, kScreenWidth);
        return true;
    }

    // Row `y` of the current image, `image.width` indices; what lies
    // outside the screen is cut off.
    void row(std::size_t y, const std::uint8_t* indices) {
        const GifImage& image = *image_;
        // Rows below the screen are dropped before a pointer into the canvas is formed, which
        // would otherwise point past its end.
        const std::size_t screenY = image.top + y;
        if (screenY >= static_cast<std::size_t>(kScreenHeight))
            return;
        std::uint32_t* out = canvas_.data() + kScreenWidth * screenY;
        for (int x = image.left; x < right_; ++x) {
            const unsigned index = indices[x - image.left];
            if (static_cast<int>(index) == image.transparentIndex)
                continue;
            out[x] = sameTable_ ? index : colourAt(*table6_, index);
        }
    }

    // Ends the current image: the frame as shown, then its disposal.
    bool end(std::size_t number, Picture& picture, ColourIndexer& indexer, std::string& error) {
        const GifImage& image = *image_;
        // With differing tables the canvas mixes the colours of several images, so the limit of
        // 256 applies to the whole screen: two images of 200 colours side by side can break it.
        if (sameTable_) {
            std::transform(canvas_.begin(), canvas_.end(), picture_.pixels.begin(),
                           [](std::uint32_t v) { return static_cast<std::uint8_t>(v); });
        } else if (!indexer.index(canvas_, *table6_, picture_)) {
            error = "frame " + std::to_string(number) + " shows more than 256 colours at once";
            return false;
        }
        picture = picture_;
        // The picture is already taken from the canvas here; disposing earlier would remove the
        // image from its own frame.
        const int bottom = std::min<int>(image.top + image.height, kScreenHeight);
        // Without the test on `left`, an image beyond the right edge would give std::fill a range
        // that ends before it starts.
        if (image.disposal == GifDisposal::RestoreBackground && image.left < right_) {
            for (int y = image.top; y < bottom; ++y)
                std::fill(canvas_.begin() + kScreenWidth * y + image.left,
                          canvas_.begin() + kScreenWidth * y + right_, background_);
        } else if (image.disposal == GifDisposal::RestorePrevious) {
            canvas_ = saved_;
        }
        return true;
    }

  private:
    bool sameTable_;
    std::vector<std::uint8_t> global6_;
    std::vector<std::uint8_t> local6_;
    // Points to `global6_` or `local6_` of this same object, so a composer must not be copied or
    // moved between begin and end.
    const std::vector<std::uint8_t>* table6_ = nullptr;
    std::uint32_t background_ = 0;
    std::vector<std::uint32_t> canvas_;
    std::vector<std::uint32_t> saved_;
    Picture picture_;
    const GifImage* image_ = nullptr;
    int right_ = 0;
};

// Asks for the exact size, smaller screens included, because the canvas and its row step are
// fixed.
bool screenUsable(const GifFile& gif, std::string& error) {
    if (gif.width == kScreenWidth && gif.height == kScreenHeight)
        return true;
    error = "has a logical screen of " + std::to_string(gif.width) + "x" +
            std::to_string(gif.height) + " pixels, not 320x200";
    return false;
}

}  // namespace

bool composeGif(const GifFile& gif,
                const std::function<void(const Picture&, std::uint16_t delayCs)>& frame,
                std::string& error) {
    if (!screenUsable(gif, error))
        return false;
    // A single image with a different table switches the whole GIF to packed colours, as the
    // canvas cannot hold both forms. With no images this is true, and the function succeeds
    // without a frame.
    const bool sameTable =
        std::all_of(gif.images.begin(), gif.images.end(),
                    [&](const GifImage& image) { return usesScreenTable(gif, image); });
    GifComposer composer(gif, sameTable);
    ColourIndexer indexer;
    Picture picture;
    for (std::size_t n = 0; n < gif.images.size(); ++n) {
        const GifImage& image = gif.images[n];
        if (!composer.begin(image, n + 1, error))
            return false;
        // An image of no width has no indices to read, but it still begins and ends, and so yields
        // a frame with its own delay.
        for (std::size_t y = 0; y < image.height && image.width > 0; ++y)
            composer.row(y, image.indices.data() + y * image.width);
        if (!composer.end(n + 1, picture, indexer, error))
            return false;
        frame(picture, image.delayCs);
    }
    return true;
}

bool composeGif(std::span<const std::uint8_t> bytes,
                const std::function<void(const Picture&, std::uint16_t delayCs)>& frame,
                std::string& error, std::size_t maxFrames,
                const std::function<void(std::size_t frames)>& onFrameCount) {
    // A first walk decodes nothing: it refuses a screen the player cannot
    // show before any image is read, counts the frames and learns whether
    // every image shares one colour table.
    GifOutline outline;
    if (!outlineGif(bytes, screenUsable, maxFrames, outline, error))
        return false;
    // Called before any image is decoded, so the receiver knows the total ahead of the first
    // frame. An empty function is skipped.
    if (onFrameCount)
        onFrameCount(outline.images);

    GifFile& screen = outline.screen;
    GifComposer composer(screen, outline.sameTable);
    ColourIndexer indexer;
    // One picture serves all frames and is overwritten by each, so `frame` must copy what it wants
    // to keep.
    Picture picture;
    return composeGifImages(
        bytes, screen, composer,
        [&](const GifImage& image, std::size_t number, std::string& why) {
            if (!composer.end(number, picture, indexer, why))
                return false;
            frame(picture, image.delayCs);
            return true;
        },
        error);
}

}  // namespace flitool

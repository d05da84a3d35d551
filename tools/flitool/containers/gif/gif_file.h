// GIF files as flitool reads and writes them: the logical screen, the colour
// tables, and each image with the graphic control that goes with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace flitool {

// What a viewer does with an image's area before it draws the next image.
enum class GifDisposal : std::uint8_t {
    Unspecified = 0,
    Keep = 1,
    RestoreBackground = 2,
    RestorePrevious = 3,
};

struct GifImage {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> localTable;  // red, green, blue triples; empty: the global table
    std::vector<std::uint8_t> indices;     // width x height, top row first
    GifDisposal disposal = GifDisposal::Unspecified;
    int transparentIndex = -1;
    std::uint16_t delayCs = 0;  // hundredths of a second
    // For writing: the LZW code size, at least the bits of the highest
    // index the image holds; 0 takes it from the colour table's size.
    int minCodeSize = 0;
};

struct GifFile {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> globalTable;  // red, green, blue triples; may be empty
    std::uint8_t backgroundIndex = 0;
    int loopCount = -1;  // from the NETSCAPE2.0 extension, 0 = forever; -1: none
    std::vector<GifImage> images;
};

// Reads a GIF87a or GIF89a file whole, every image decoded; interlaced
// images come out in row order. Returns false with `error` set, a plain
// phrase, when the file is broken. For files from outside, walkGif and
// decodeGifRows keep memory to one row of one image at a time.
bool parseGif(std::span<const std::uint8_t> bytes, GifFile& gif, std::string& error);

// The coded pixels of one image, not yet decoded.
struct GifCodes {
    bool interlaced = false;
    int minCodeSize = 0;
    std::span<const std::uint8_t> bytes;  // the sub-blocks joined
};

// Returns false with `error` set to stop the walk.
using GifImageVisitor =
    std::function<bool(const GifImage& image, const GifCodes& codes, std::string& error)>;

// Walks the blocks of a GIF in file order. `onScreen` sees the logical
// screen (`screen` without images) before any image is read; `onImage` sees
// each image's descriptor and graphic control (its indices empty) with its
// codes. Either may stop the walk by returning false. Returns false with
// `error` set when the file is broken or a visitor stopped.
bool walkGif(std::span<const std::uint8_t> bytes, GifFile& screen,
             const std::function<bool(const GifFile& screen, std::string& error)>& onScreen,
             const GifImageVisitor& onImage, std::string& error);

// True when `image` is shown in the screen's colour table: then the indices
// themselves can be composed, and a picture keeps the file's palette order.
bool usesScreenTable(const GifFile& screen, const GifImage& image);

// What a first walk learns without decoding any image: `onScreen` checks
// the logical screen before an image is read, the images are counted (more
// than `maxFrames` is refused), and `sameTable` says whether every image
// uses the screen's colour table. On failure `error` goes on from the
// file's name: the refusal, or "is not a readable GIF (...)".
struct GifOutline {
    GifFile screen;
    std::size_t images = 0;
    bool sameTable = true;
};
bool outlineGif(std::span<const std::uint8_t> bytes,
                const std::function<bool(const GifFile& screen, std::string& error)>& onScreen,
                std::size_t maxFrames, GifOutline& outline, std::string& error);

// Decodes `codes` row by row: `row` gets each picture row's number (top row
// 0, interlacing undone) and its `image.width` indices.
bool decodeGifRows(const GifImage& image, const GifCodes& codes,
                   const std::function<void(std::size_t row, const std::uint8_t* indices)>& row,
                   std::string& error);

// decodeGifRows for image `number` (from 1) of a file from outside: on a
// broken image `why` says "is not a readable GIF (image N: ...)".
bool decodeGifImageRows(
    const GifImage& image, const GifCodes& codes, std::size_t number,
    const std::function<void(std::size_t row, const std::uint8_t* indices)>& row, std::string& why);

// Decodes each image of a file outlined before into `composer`: its
// begin(image, number, why), a row(y, indices) for every row, then
// `shown(image, number, why)`, which ends the image and hands it on.
template <typename Composer, typename Shown>
bool composeGifImages(std::span<const std::uint8_t> bytes, GifFile& screen, Composer& composer,
                      Shown&& shown, std::string& error) {
    std::size_t number = 0;
    return walkGif(
        bytes, screen, {},
        [&](const GifImage& image, const GifCodes& codes, std::string& why) {
            ++number;
            return composer.begin(image, number, why) &&
                   decodeGifImageRows(
                       image, codes, number,
                       [&](std::size_t y, const std::uint8_t* row) { composer.row(y, row); },
                       why) &&
                   shown(image, number, why);
        },
        error);
}

// A rectangle of a picture, for the images of an exported animation.
struct GifRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The smallest rectangle that holds every pixel of `after` that differs
// from `before` (both `width` pixels a row); one pixel when nothing
// changed, since every GIF frame draws an image.
GifRect changedRect(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                    int width, int height);

class LzwEncoder;

// Writes a GIF89a file one image at a time. Colour tables are padded with
// black to the next power of two (at least 2 entries). Without a sink the
// file is collected for finish(); with one, it goes to the sink in pieces
// as it is made: the last image is held, coded, until the next one begins,
// so that its delay can still grow.
class GifWriter {
  public:
    // Takes the next bytes of the file; false stops the writing.
    using Sink = std::function<bool(std::span<const std::uint8_t>)>;

    GifWriter(std::uint16_t width, std::uint16_t height, std::span<const std::uint8_t> globalTable,
              int loopCount, Sink sink = {});
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    void addImage(const GifImage& image);
    // The same in pieces: `image` without its indices, then its indices in
    // row order, `image.width` x `image.height` in all.
    void beginImage(const GifImage& image);
    // Where `alternatives` is given, each index may be coded as its
    // alternative instead, which shows the same; `alternativesFirst` as in
    // LzwEncoder::add.
    void addIndices(std::span<const std::uint8_t> indices,
                    std::span<const std::uint8_t> alternatives = {},
                    bool alternativesFirst = false);
    void endImage();
    // Shows the last image `delayCs` longer, in place of an image that
    // would draw nothing new; false when there is none or its delay is full.
    bool extendDelay(std::uint16_t delayCs);

    // Adds the trailer. Without a sink, returns the whole file; with one,
    // nothing (failed() tells whether all of it went out).
    std::vector<std::uint8_t> finish();
    // Whether the sink has refused bytes; nothing more is written once it has.
    bool failed() const { return failed_; }
    // The entries of the global table as written; 0 without one.
    std::size_t globalEntries() const { return globalEntries_; }

  private:
    void flush(bool always);
    void cutSubBlocks(bool last);

    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> codes_;
    std::size_t globalEntries_ = 0;
    static constexpr std::size_t kNoImage = SIZE_MAX;
    // Where the last image's delay is in `bytes_`, while it is held there.
    std::size_t lastDelayAt_ = kNoImage;
    std::unique_ptr<LzwEncoder> lzw_;
    Sink sink_;
    bool failed_ = false;
};

// Which pixels a frame of an exported animation draws. The first frame, or
// one without `before`, draws every pixel; later ones draw the smallest
// rectangle around the pixels whose colour on screen changes, with the
// pixels inside it that keep their colour made transparent (where an index
// is free for it), so that they show what lies below.
struct GifFrame {
    std::span<const std::uint8_t> pixels;         // `width` x `height` indices
    std::span<const std::uint8_t> palette;        // red, green, blue, 8-bit levels
    std::span<const std::uint8_t> beforePixels;   // empty for the first frame
    std::span<const std::uint8_t> beforePalette;  // the table `beforePixels` were shown in
    int width = 0;
    int height = 0;
    // The index written for each index of the pixels (256 entries); empty:
    // each as it is. Colour tables given to the writer are in the new order.
    std::span<const std::uint8_t> newIndexOf;
};

// Renumbers the indices of an animation, the ones drawn most often first,
// so that the small images of later frames need narrower codes.
class IndexRenumbering {
  public:
    // Every picture of the animation is noted, in order, before the first
    // is renumbered.
    void note(std::span<const std::uint8_t> picture);
    // The new number of each index, 256 entries.
    std::span<const std::uint8_t> newIndexOf();
    // `table` (red, green, blue triples) in the new order, without the
    // entries that no noted picture draws.
    std::vector<std::uint8_t> table(std::span<const std::uint8_t> table);

  private:
    void settle();

    std::array<std::uint64_t, 256> drawn_{};
    std::vector<std::uint8_t> last_;
    std::array<std::uint8_t, 256> newOf_{};
    bool settled_ = false;
    bool moves_ = false;
    std::size_t drawnCount_ = 256;
};

// Adds `frame`, enlarged `scale` times, to `writer`, as an image that the
// frames after it draw over, with `localTable` (empty: the global table)
// and `delayCs`. Memory stays at one enlarged row.
void addExportFrame(GifWriter& writer, const GifFrame& frame, int scale,
                    std::span<const std::uint8_t> localTable, std::uint16_t delayCs);

}  // namespace flitool

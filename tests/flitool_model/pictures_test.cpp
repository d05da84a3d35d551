/*
 * Checks the way from picture files to indexed frames: decoding JPEG and PNG, cutting a stream of
 * PNGs, composing over a background, quantizing and fitting. Inputs are built in memory by
 * makeJpeg, makePng and the generators here, so expected pixels can be worked out by hand. The
 * stream tests feed PngStream through a real pipe from a second thread, in pieces of a chosen
 * size. The quantizer tests judge frames by exact indices, by the mean error of the colours as
 * shown, or against libimagequant run directly on the same pictures.
 */
#include <gtest/gtest.h>
#include <libimagequant.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "cinaro/fli/colour_levels.h"
#include "tests/flitool_model/test_pictures.h"
#include "tools/flitool/pictures/fit.h"
#include "tools/flitool/pictures/jpeg_reader.h"
#include "tools/flitool/pictures/png_stream.h"
#include "tools/flitool/pictures/quantize.h"

namespace flitool::pictures {
namespace {

using flitool::testing::makeJpeg;
using flitool::testing::makePng;
using flitool::testing::pngChunk;
using flitool::testing::PngLayout;
using flitool::testing::rgbSamples;

// Packs a pixel as 0xRRGGBB so that it compares with a literal. Alpha is left out and needs a
// check of its own, and x and y must lie inside the picture.
std::uint32_t rgbAt(const Picture& p, int x, int y) {
    const std::uint8_t* px = p.rgba.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
    return (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
}

// ---- JPEG ----

TEST(Jpeg, ColourAndGreyPicturesComeBackOpaque) {
    // Left half red, right half blue, in blocks of 8 so that nothing blurs.
    const auto rgb = rgbSamples(16, 8, [](int x, int) { return x < 8 ? 0xC01010u : 0x1010C0u; });
    std::string error;
    const auto colour = readJpeg(makeJpeg(16, 8, 3, rgb), error);
    ASSERT_TRUE(colour) << error;
    EXPECT_EQ(colour->width, 16);
    EXPECT_EQ(colour->height, 8);
    EXPECT_FALSE(colour->indexed);
    // The outer columns and the two on either side of the seam at 8. JPEG is lossy, so each
    // channel may be off by up to 3.
    for (int x : {0, 7, 8, 15}) {
        const std::uint32_t c = rgbAt(*colour, x, 3);
        const std::uint32_t want = x < 8 ? 0xC01010u : 0x1010C0u;
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((c >> shift) & 0xFF), int((want >> shift) & 0xFF), 3) << x;
        // Alpha of pixel (x, 3): three rows of 16 pixels come before its row, a pixel takes four
        // bytes, and alpha is the last of them.
        EXPECT_EQ(colour->rgba[(3 * 16 + static_cast<std::size_t>(x)) * 4 + 3], 255);
    }

    // A one-channel picture has to come back with its level in red, green and blue alike: 90 is
    // 0x5A. The picture is flat, so an exact match is asked for.
    std::vector<std::uint8_t> grey(8 * 8, 90);
    const auto mono = readJpeg(makeJpeg(8, 8, 1, grey), error);
    ASSERT_TRUE(mono) << error;
    EXPECT_EQ(rgbAt(*mono, 4, 4), 0x5A5A5Au);
}

TEST(Jpeg, RefusesDamagedAndOversizedFiles) {
    // A valid 8x8 file. Its first 20 bytes serve as a case below: enough to start like a JPEG, too
    // few to hold the picture.
    const auto good = makeJpeg(8, 8, 1, std::vector<std::uint8_t>(64, 7));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* errorStart;
    };
    const Case cases[] = {
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a'}, "is not a JPEG file"},
        {"header only", {good.begin(), good.begin() + 20}, "is not a readable JPEG ("},
        {"wider than 8192", makeJpeg(8193, 1, 1, std::vector<std::uint8_t>(8193, 1)),
         "is 8193x1 pixels, over the 8192x8192 limit"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(readJpeg(c.bytes, error)) << c.name;
        // rfind from position 0 can match only at the start, so this is a prefix test. What
        // follows the opening bracket of "is not a readable JPEG (" is left open.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.name << ": " << error;
    }
}

// ---- PNG ----

TEST(Png, EveryLayoutComesBackAsRgba) {
    PngLayout palette4;  // 4-bit indices with a transparency table
    palette4.width = 3;
    palette4.colourType = PNG_COLOR_TYPE_PALETTE;
    palette4.bitDepth = 4;
    palette4.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // Two alphas for three colours: PNG takes the entries past the table as opaque, so index 2
    // comes back with 255.
    palette4.alphas = {0, 128};
    // The high half of a byte is the pixel on the left, so 0x21 is 2 and then 1. The last low half
    // is padding, as the row has only three pixels.
    palette4.samples = {0x21, 0x00};  // indices 2, 1, 0

    PngLayout grey16;
    grey16.width = 2;
    grey16.colourType = PNG_COLOR_TYPE_GRAY;
    grey16.bitDepth = 16;
    // Samples of 16 bits are stored high byte first: 0xFFFF and 0x8000, which come down to 255 and
    // 128 at eight bits.
    grey16.samples = {0xFF, 0xFF, 0x80, 0x00};

    // Nine pixels a side reach one past the 8x8 tile over which Adam7 spreads its passes, so a
    // partial tile is needed in both directions.
    PngLayout interlaced;
    interlaced.width = 9;
    interlaced.height = 9;
    interlaced.interlaced = true;
    interlaced.samples = rgbSamples(9, 9, [](int x, int y) {
        return static_cast<std::uint32_t>(x * 20) << 16 | static_cast<std::uint32_t>(y * 20);
    });

    std::string error;
    const auto indexed = decodePng(makePng(palette4), error);
    ASSERT_TRUE(indexed) << error;
    ASSERT_TRUE(indexed->indexed);
    // The indices come back unpacked, one to a byte, beside the RGBA pixels looked up from the
    // same palette.
    EXPECT_EQ(indexed->indexed->indices, (std::vector<std::uint8_t>{2, 1, 0}));
    EXPECT_EQ(indexed->rgba,
              (std::vector<std::uint8_t>{70, 80, 90, 255, 40, 50, 60, 128, 10, 20, 30, 0}));

    const auto grey = decodePng(makePng(grey16), error);
    ASSERT_TRUE(grey) << error;
    EXPECT_FALSE(grey->indexed);
    EXPECT_EQ(grey->rgba, (std::vector<std::uint8_t>{255, 255, 255, 255, 128, 128, 128, 255}));

    const auto adam7 = decodePng(makePng(interlaced), error);
    ASSERT_TRUE(adam7) << error;
    // Red is x * 20 and blue y * 20, so (8, 3) has 160 and 60, or 0xA0003C. Adam7 sends row 3 in
    // its seventh pass and pixel (1, 8) in its sixth, so a mix-up between passes would show.
    EXPECT_EQ(rgbAt(*adam7, 8, 3), 0xA0003Cu);
    EXPECT_EQ(rgbAt(*adam7, 1, 8), 0x1400A0u);
}

TEST(Png, PixelsPastAShortPaletteAreBlack) {
    PngLayout layout;
    layout.width = 2;
    layout.colourType = PNG_COLOR_TYPE_PALETTE;
    layout.palette = {{200, 100, 50}};
    // Index 9 points past the only entry. The file is still accepted, and that pixel comes back as
    // opaque black.
    layout.samples = {0, 9};
    std::string error;
    const auto picture = decodePng(makePng(layout), error);
    ASSERT_TRUE(picture) << error;
    EXPECT_EQ(picture->rgba, (std::vector<std::uint8_t>{200, 100, 50, 255, 0, 0, 0, 255}));
}

// Writes `bytes` into a pipe in pieces of `piece` bytes from a thread of its
// own, so that pictures arrive split across reads.
class PipeFeeder {
  public:
    // The pipe must exist before the thread starts, as the thread reaches the descriptors and the
    // bytes through `this`. The object must therefore stay in place while the thread runs. `piece`
    // must not be 0, or `at` would never advance.
    PipeFeeder(std::vector<std::uint8_t> bytes, std::size_t piece) : bytes_(std::move(bytes)) {
        EXPECT_EQ(::pipe(fds_), 0);
        thread_ = std::thread([this, piece] {
            for (std::size_t at = 0; at < bytes_.size(); at += piece) {
                const std::size_t n = std::min(piece, bytes_.size() - at);
                // A short or failed write ends the feeding. The write end is closed after the loop
                // either way, and that is what gives the reader its end of file.
                if (::write(fds_[1], bytes_.data() + at, n) != static_cast<ssize_t>(n))
                    break;
            }
            ::close(fds_[1]);
        });
    }
    ~PipeFeeder() {
        ::close(fds_[0]);
        // The join comes after the read end is closed: a writer waiting for room in a full pipe
        // would hold up the join for as long as that end stayed open and unread. A std::thread
        // destroyed while still joinable would terminate the program.
        thread_.join();
    }
    // The descriptor still belongs to the feeder, which closes it on destruction, so a reader must
    // not use it after that.
    int readEnd() const { return fds_[0]; }

  private:
    std::vector<std::uint8_t> bytes_;
    int fds_[2] = {-1, -1};
    std::thread thread_;
};

// One row of `width` pixels, all at `level`. The stream tests give their pictures different widths
// and levels, so a picture returned out of turn doesn't compare equal.
std::vector<std::uint8_t> greyPng(int width, std::uint8_t level) {
    PngLayout layout;
    layout.width = width;
    layout.colourType = PNG_COLOR_TYPE_GRAY;
    layout.samples.assign(static_cast<std::size_t>(width), level);
    return makePng(layout);
}

// A PNG with a text chunk right after IHDR that holds the letters "IEND",
// which a search for the word would take for the end.
std::vector<std::uint8_t> pngWithIendText() {
    std::vector<std::uint8_t> png = greyPng(4, 77);
    // The length is passed because the zero byte after the keyword would otherwise end the string:
    // 7 letters, the zero and 15 more characters make 23.
    const auto text = pngChunk("tEXt", std::string("Comment\0IEND of nothing", 23));
    // IHDR ends at byte 33: 8 bytes of signature, then 4 of length, 4 of type, 13 of data and 4 of
    // checksum.
    png.insert(png.begin() + 33, text.begin(), text.end());
    return png;
}

TEST(PngStream, CutsAtEachEndChunk) {
    const std::vector<std::vector<std::uint8_t>> pictures = {greyPng(3, 10), pngWithIendText(),
                                                             greyPng(70000, 30)};
    std::vector<std::uint8_t> stream;
    for (const auto& p : pictures)
        stream.insert(stream.end(), p.begin(), p.end());
    // Pieces of one byte let a length, type or checksum arrive split at any point, and 7 shifts
    // the cuts from chunk to chunk. Pieces of 100000 can bring the end of one picture and the
    // start of the next in a single read, so the surplus has to be kept for the next call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100000}}) {
        PipeFeeder feeder(stream, piece);
        PngStream reader(feeder.readEnd(), 1 << 20);
        std::vector<std::uint8_t> png;
        std::string error;
        for (const auto& want : pictures) {
            ASSERT_EQ(reader.next(png, error), PngStream::Next::Picture) << piece << ": " << error;
            EXPECT_EQ(png, want) << piece;
        }
        // This is End and not Failed because the stream stops exactly between pictures, with no
        // byte of a fourth.
        EXPECT_EQ(reader.next(png, error), PngStream::Next::End) << error;
        EXPECT_EQ(reader.count(), 3u);
        // Shows that the picture with the text chunk is a valid PNG in itself, so the cut was
        // tested on real input. 77 is 0x4D.
        const auto decoded = decodePng(pictures[1], error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(rgbAt(*decoded, 3, 0), 0x4D4D4Du);
    }
}

TEST(PngStream, RefusesWhatIsNotAStreamOfPictures) {
    const auto one = greyPng(3, 10);
    PngLayout noise;
    noise.width = 2000;
    noise.colourType = PNG_COLOR_TYPE_GRAY;
    std::uint32_t seed = 1;
    // Deflate can hardly shrink pseudo-random levels, so 2000 of them make a file well over the
    // cap of 1000 bytes used below. Bits 16 to 23 are taken because the lowest bits of such a
    // generator repeat after a few steps.
    for (int x = 0; x < noise.width; ++x) {
        seed = seed * 1103515245u + 12345u;
        noise.samples.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    const auto big = makePng(noise);
    auto cut = one;
    // One whole picture, then the same again without its last 5 bytes, so the second stops inside
    // its 12-byte IEND chunk.
    cut.insert(cut.end(), one.begin(), one.end() - 5);
    auto trailing = one;
    trailing.push_back('\n');
    // A chunk that declares 2 GiB - 1 bytes, of which none follow.
    auto huge = std::vector<std::uint8_t>(one.begin(), one.begin() + 33);
    // The refusal has to come from the declared length alone. A reader that waited for the data
    // would meet the end of the stream and give another message.
    huge.insert(huge.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
    // 0x80000000 is one more than the 2^31 - 1 that PNG allows for a chunk's length. It is over
    // the cap as well, so this case also fixes which message wins: the bad length does.
    auto badLength = std::vector<std::uint8_t>(one.begin(), one.begin() + 33);
    badLength.insert(badLength.end(), {0x80, 0x00, 0x00, 0x00, 'I', 'D', 'A', 'T'});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Whole pictures to be read before the failure. The messages count from 1, so a 1 here
        // goes with "picture 2".
        std::size_t pictures;
        const char* error;
    };
    const Case cases[] = {
        {"cut short", cut, 1, "ends inside picture 2"},
        {"a byte after the last", trailing, 1, "ends inside picture 2"},
        {"text",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         0,
         "is not a stream of PNG pictures (picture 1 has no PNG signature)"},
        {"over the cap", big, 0, "has a picture larger than 1000 bytes (picture 1)"},
        {"huge chunk", huge, 0, "has a picture larger than 1000 bytes (picture 1)"},
        {"bad length", badLength, 0,
         "is not a stream of PNG pictures (picture 1 has a chunk of bad length)"},
    };
    for (const Case& c : cases) {
        PipeFeeder feeder(c.bytes, 4096);
        PngStream reader(feeder.readEnd(), 1000);
        std::vector<std::uint8_t> png;
        std::string error;
        for (std::size_t i = 0; i < c.pictures; ++i)
            ASSERT_EQ(reader.next(png, error), PngStream::Next::Picture) << c.name;
        EXPECT_EQ(reader.next(png, error), PngStream::Next::Failed) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(PngStream, AnEmptyStreamHasNoPictures) {
    // With no bytes to write the thread only closes its end, so the reader meets the end of file
    // at once, which counts as a proper end.
    PipeFeeder feeder({}, 1);
    PngStream reader(feeder.readEnd(), 1000);
    std::vector<std::uint8_t> png;
    std::string error;
    EXPECT_EQ(reader.next(png, error), PngStream::Next::End);
    EXPECT_EQ(reader.count(), 0u);
}

// ---- composing and colours ----

TEST(Compose, AlphaOverTheBackground) {
    struct Case {
        std::uint8_t level, alpha, background, composed;
    };
    // Each result is (level * alpha + background * (255 - alpha)) / 255, rounded: 200 at alpha 128
    // over 0 is 100.4, so 100, and 0 at alpha 128 over 255 is 127.
    const Case cases[] = {
        {200, 255, 90, 200},
        {200, 0, 90, 90},
        {200, 128, 0, 100},
        {0, 128, 255, 127},
    };
    for (const Case& c : cases) {
        Picture picture;
        picture.width = 1;
        picture.height = 1;
        picture.rgba = {c.level, c.level, c.level, c.alpha};
        // The palette holds the same level and alpha, to see that an indexed picture is composed
        // there too and not only in its RGBA pixels.
        picture.indexed = IndexedPixels{{0}, {c.level, 0, 0, c.alpha}};
        composeOver(picture, {c.background, c.background, c.background});
        EXPECT_EQ(picture.rgba,
                  (std::vector<std::uint8_t>{c.composed, c.composed, c.composed, 255}))
            << int{c.alpha};
        EXPECT_EQ(picture.indexed->paletteRgba[0], c.composed);
        EXPECT_EQ(picture.indexed->paletteRgba[3], 255);
    }
}

TEST(Colours, ParsedFromHex) {
    // The # may be left out and the digits may be of either case. In the short form each digit is
    // doubled, so f80 is ff8800, with 0x88 = 136 for green.
    EXPECT_EQ(parseColour("#ff8000"), (Rgb{255, 128, 0}));
    EXPECT_EQ(parseColour("0A0b0C"), (Rgb{10, 11, 12}));
    EXPECT_EQ(parseColour("#f80"), (Rgb{255, 136, 0}));
    // Four and seven digits fit neither form. "red" is as long as the short form, but r is not a
    // hex digit.
    for (const char* bad : {"", "#", "#ff80", "#ff80000", "#gg0000", "red"})
        EXPECT_FALSE(parseColour(bad)) << bad;
}

// ---- quantizing ----

Picture rgbPicture(int width, int height, std::uint32_t (*colour)(int, int)) {
    // Calls `colour` once for each pixel, row by row, and reads the result as 0xRRGGBB. Every
    // pixel is opaque and `indexed` is left unset, so the quantizer has to collect the colours
    // itself.
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* at = p.rgba.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, at += 4) {
            const std::uint32_t c = colour(x, y);
            at[0] = static_cast<std::uint8_t>(c >> 16);
            at[1] = static_cast<std::uint8_t>(c >> 8);
            at[2] = static_cast<std::uint8_t>(c);
            at[3] = 255;
        }
    return p;
}

// Many colours: a smooth ramp over red and green with blue rising slowly.
Picture gradient(int width, int height, std::uint32_t tint) {
    // Width and height must be at least 2, since the ramps divide by width - 1 and height - 1.
    // Blue is `tint` throughout, so gradients whose tints differ have no colour in common.
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(x * 255 / (width - 1)),
                                         static_cast<std::uint8_t>(y * 255 / (height - 1)),
                                         static_cast<std::uint8_t>(tint), 255});
    return p;
}

// Goes through displayPalette, so a 6-bit palette is widened to eight bits and can be held against
// a picture's own levels.
model::Palette shown(const IndexedFrame& frame, model::PaletteLevels levels) {
    model::Animation a;
    a.levels = levels;
    model::Frame f;
    f.palette = frame.palette;
    return model::displayPalette(a, f);
}

// Mean of the absolute level differences between the frame as shown and the
// picture.
double meanError(const IndexedFrame& frame, const Picture& picture, model::PaletteLevels levels) {
    // Palette entries take three bytes and picture pixels four, hence the two strides; alpha isn't
    // compared. The frame must have at least one pixel, and no more than the picture has.
    const model::Palette palette = shown(frame, levels);
    double sum = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            sum += std::abs(int{palette[3 * frame.pixels[i] + c]} - int{picture.rgba[4 * i + c]});
    return sum / static_cast<double>(frame.pixels.size() * 3);
}

TEST(Quantize, FewColoursKeepTheirExactColoursInOrderOfAppearance) {
    // The rows are black, red, black and then red, red, grey. Red is in both but comes first only
    // in the second, so its index there tells a shared palette from one made for each frame.
    const Picture pictures[] = {
        rgbPicture(3, 1, [](int x, int) { return x == 1 ? 0xFF0000u : 0x000000u; }),
        rgbPicture(3, 1, [](int x, int) { return x == 2 ? 0x808080u : 0xFF0000u; }),
    };
    for (const bool perFrame : {false, true}) {
        QuantizeOptions options;
        options.levels = model::PaletteLevels::Dac6;
        options.perFramePalette = perFrame;
        QuantizeResult result;
        std::string error;
        ASSERT_TRUE(quantizePictures(pictures, options, result, error)) << error;
        EXPECT_FALSE(result.quantized);
        ASSERT_EQ(result.frames.size(), 2u);
        EXPECT_EQ(result.frames[0].pixels, (std::vector<std::uint8_t>{0, 1, 0}));
        // 0x80 is the DAC's level 32.
        if (perFrame) {
            // Numbering starts afresh for this picture: red is 0, grey is 1, and black has no
            // entry.
            EXPECT_EQ(result.frames[1].pixels, (std::vector<std::uint8_t>{0, 0, 1}));
            EXPECT_EQ(result.frames[1].colours, 2);
            EXPECT_EQ(std::vector<std::uint8_t>(result.frames[1].palette.begin(),
                                                result.frames[1].palette.begin() + 6),
                      (std::vector<std::uint8_t>{63, 0, 0, 32, 32, 32}));
        } else {
            // One numbering runs through both pictures: black 0 and red 1 come from the first, and
            // grey gets 2 when the second brings it in. The first frame carries the grey entry
            // too, though none of its pixels use it.
            EXPECT_EQ(result.frames[1].pixels, (std::vector<std::uint8_t>{1, 1, 2}));
            EXPECT_EQ(result.frames[1].colours, 3);
            EXPECT_EQ(result.frames[0].palette, result.frames[1].palette);
            // Ten levels are the three colours and one more, the red of the first unused entry,
            // which has to be 0.
            EXPECT_EQ(std::vector<std::uint8_t>(result.frames[1].palette.begin(),
                                                result.frames[1].palette.begin() + 10),
                      (std::vector<std::uint8_t>{0, 0, 0, 63, 0, 0, 32, 32, 32, 0}));
        }
    }
}

TEST(Quantize, PalettePicturesKeepTheirIndices) {
    // Two entries of one colour, and indices that a renumbering would change.
    Picture picture;
    picture.width = 4;
    picture.height = 1;
    picture.indexed =
        IndexedPixels{{3, 3, 0, 1}, {9, 9, 9, 255, 9, 9, 9, 255, 0, 0, 0, 255, 200, 0, 0, 255}};
    picture.rgba = {200, 0, 0, 255, 200, 0, 0, 255, 9, 9, 9, 255, 9, 9, 9, 255};
    const Picture pictures[] = {picture, picture};
    QuantizeResult result;
    std::string error;
    ASSERT_TRUE(quantizePictures(pictures, {}, result, error)) << error;
    EXPECT_FALSE(result.quantized);
    for (const auto& frame : result.frames) {
        // Numbering the colours by appearance would give {0, 0, 1, 1} here.
        EXPECT_EQ(frame.pixels, (std::vector<std::uint8_t>{3, 3, 0, 1}));
        // No pixel uses entry 2, and entries 0 and 1 are equal, yet all four are counted, because
        // dropping one would move the indices above it.
        EXPECT_EQ(frame.colours, 4);
        // Entry 3 starts at 3 * 3 = 9. Its red stays 200, so the default options store 8-bit
        // levels.
        EXPECT_EQ(frame.palette[9], 200);
    }
}

TEST(Quantize, ManyColoursShareOnePaletteByDefault) {
    // Each picture has 64 * 64 = 4096 different colours, far more than 256, and the tints 0 and
    // 200 keep the two sets apart. A shared palette therefore has to divide its entries between
    // them.
    const Picture pictures[] = {gradient(64, 64, 0), gradient(64, 64, 200)};
    QuantizeResult shared;
    std::string error;
    ASSERT_TRUE(quantizePictures(pictures, {}, shared, error)) << error;
    EXPECT_TRUE(shared.quantized);
    EXPECT_EQ(shared.frames[0].palette, shared.frames[1].palette);
    EXPECT_GT(shared.frames[0].colours, 128);

    QuantizeOptions options;
    options.perFramePalette = true;
    QuantizeResult own;
    ASSERT_TRUE(quantizePictures(pictures, options, own, error)) << error;
    EXPECT_NE(own.frames[0].palette, own.frames[1].palette);
    for (std::size_t f = 0; f < 2; ++f) {
        const double sharedError =
            meanError(shared.frames[f], pictures[f], model::PaletteLevels::Full8);
        const double ownError = meanError(own.frames[f], pictures[f], model::PaletteLevels::Full8);
        // A palette of its own has all its entries to spend on one picture, so it must come closer
        // than the shared one, which in turn must stay within 6 levels on average.
        EXPECT_LT(ownError, sharedError) << f;
        EXPECT_LT(sharedError, 6.0) << f;
    }
}

TEST(Quantize, SixBitPalettesUseEveryEntryForADistinctDacColour) {
    // 512 greys a step apart, each twice with red one level up or not:
    // quantized at 8 bits and cut to 6 afterwards, four entries of the 256
    // fall onto each DAC grey and three of them are wasted.
    const Picture pictures[] = {rgbPicture(256, 2, [](int x, int y) {
        // x * 0x101 puts x in both green and blue, so (10, 0) is 0x0A0A0A and (10, 1) is 0x0B0A0A.
        // The limit of 255 keeps red from spilling out of its byte in the last column.
        return static_cast<std::uint32_t>(std::min(255, x + y)) << 16 |
               static_cast<std::uint32_t>(x * 0x101);
    })};
    QuantizeOptions options;
    options.levels = model::PaletteLevels::Dac6;
    options.dither = false;
    QuantizeResult result;
    std::string error;
    ASSERT_TRUE(quantizePictures(pictures, options, result, error)) << error;
    const IndexedFrame& frame = result.frames[0];
    std::set<std::array<std::uint8_t, 3>> distinct;
    // Only the first `colours` entries are looked at; the unused ones after them may repeat.
    for (int i = 0; i < frame.colours; ++i) {
        const std::size_t at = static_cast<std::size_t>(3 * i);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_LE(frame.palette[at + c], 63);
        distinct.insert({frame.palette[at], frame.palette[at + 1], frame.palette[at + 2]});
    }
    // The set drops repeats, so equal sizes mean that no two entries hold the same DAC colour.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(frame.colours));
    EXPECT_LT(meanError(frame, pictures[0], options.levels), 4.0);
}

TEST(Quantize, DitheringSpreadsTheError) {
    const Picture pictures[] = {gradient(96, 96, 128)};
    // Indexed by the bool of the loop: changes[0] counts without dithering, changes[1] with it.
    std::size_t changes[2] = {};
    for (const bool dither : {false, true}) {
        QuantizeOptions options;
        options.dither = dither;
        QuantizeResult result;
        std::string error;
        ASSERT_TRUE(quantizePictures(pictures, options, result, error)) << error;
        const auto& pixels = result.frames[0].pixels;
        // Counts neighbours with different indices. The run goes on from the end of one row to the
        // start of the next, in both settings alike, so the comparison stays fair.
        for (std::size_t i = 1; i < pixels.size(); ++i)
            changes[dither] += pixels[i] != pixels[i - 1];
    }
    // A flat stretch between two palette colours is one index undithered and
    // a mix of two dithered.
    EXPECT_GT(changes[1], changes[0] * 3 / 2);
}

// Many colours in no order, the same from run to run.
Picture speckled(int width, int height, std::uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    std::uint32_t state = seed;
    for (int i = 0; i < width * height; ++i) {
        // A linear congruential step that wraps at 32 bits. The upper three bytes become the
        // colour, and the lowest is left out because its bits repeat soonest.
        state = state * 1664525u + 1013904223u;
        p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(state >> 24),
                                     static_cast<std::uint8_t>(state >> 16),
                                     static_cast<std::uint8_t>(state >> 8), 255});
    }
    return p;
}

// The reference for one picture, to be held against the IndexedFrame that quantizePictures makes
// of it.
struct Mapped {
    std::vector<std::uint8_t> pixels;
    // The palette's entries at 8 bits, red, green and blue.
    std::vector<std::uint8_t> palette;
};

// libimagequant's own mapping of each whole picture, after a histogram of
// them all, undithered.
std::vector<Mapped> mappedWhole(std::span<const Picture> pictures, model::PaletteLevels levels) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    // Tells the library to leave the two lowest bits of each level out of account, since a 6-bit
    // DAC can't show them.
    if (levels == model::PaletteLevels::Dac6)
        liq_set_min_posterization(attr, 2);
    // One histogram over all the pictures leads to one palette for them all, as quantizePictures
    // makes when perFramePalette is off.
    liq_histogram* histogram = liq_histogram_create(attr);
    for (const Picture& picture : pictures) {
        liq_image* image =
            liq_image_create_rgba(attr, picture.rgba.data(), picture.width, picture.height, 0);
        EXPECT_EQ(liq_histogram_add_image(histogram, attr, image), LIQ_OK);
        liq_image_destroy(image);
    }
    liq_result* result = nullptr;
    EXPECT_EQ(liq_histogram_quantize(histogram, attr, &result), LIQ_OK);
    // Dithering carries error from pixel to pixel, so its result would depend on how a picture is
    // cut into bands. Without it the mapping can be compared index by index.
    liq_set_dithering_level(result, 0.0f);
    std::vector<Mapped> mapped;
    for (const Picture& picture : pictures) {
        liq_image* image =
            liq_image_create_rgba(attr, picture.rgba.data(), picture.width, picture.height, 0);
        // The reference holds only until the next emplace_back, which may move the elements.
        Mapped& m = mapped.emplace_back();
        m.pixels.resize(picture.rgba.size() / 4);
        EXPECT_EQ(liq_write_remapped_image(result, image, m.pixels.data(), m.pixels.size()),
                  LIQ_OK);
        // Read after the remapping, which may still adjust the palette, so that each picture keeps
        // the entries that go with its indices. The pointer belongs to `result`, hence the copy
        // before that is destroyed.
        const liq_palette* palette = liq_get_palette(result);
        for (unsigned i = 0; i < palette->count; ++i)
            m.palette.insert(m.palette.end(),
                             {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
        liq_image_destroy(image);
    }
    liq_result_destroy(result);
    liq_histogram_destroy(histogram);
    liq_attr_destroy(attr);
    return mapped;
}

// The picture with the block of columns x0 to x1 and rows y0 to y1 taken
// from `from`.
Picture patched(Picture picture, const Picture& from, int x0, int x1, int y0, int y1) {
    // x1 and y1 are exclusive. One offset serves both pictures, so they must be of the same size;
    // `picture` is a copy, and the caller's own stays as it was.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t at = 4 * (static_cast<std::size_t>(y) * picture.width + x);
            std::copy_n(from.rgba.begin() + static_cast<std::ptrdiff_t>(at), 4,
                        picture.rgba.begin() + static_cast<std::ptrdiff_t>(at));
        }
    return picture;
}

TEST(Quantize, UnditheredPicturesMapAsTheQuantizerMapsThemWhole) {
    // Pictures are handed to the quantizer in bands laid out in at most
    // three rows: one row, rows that share out evenly and rows that do not,
    // speckled and smooth, in one band and in two; after a picture of the
    // same size, only what changed: everything, a block, nothing.
    const struct {
        // Every size has more than 256 pixels, the least being 40 * 9 = 360, so there is room for
        // too many colours for an exact palette. The one-row case is speckled because gradient()
        // would divide by height - 1 = 0.
        int width;
        int height;
        bool smooth;
    } cases[] = {{600, 1, false}, {300, 2, false}, {40, 9, false}, {37, 11, false},
                 {23, 40, false}, {64, 64, true},  {50, 31, true}, {700, 400, true}};
    for (const auto& c : cases)
        for (const auto levels : {model::PaletteLevels::Full8, model::PaletteLevels::Dac6}) {
            const Picture first =
                c.smooth ? gradient(c.width, c.height, 30) : speckled(c.width, c.height, 1);
            const Picture second =
                c.smooth ? gradient(c.width, c.height, 220) : speckled(c.width, c.height, 2);
            // For 40x9 this is columns 10 to 19 and rows 3 to 4. The + 1 keeps the block from
            // being empty when the height is 1: rows 0 to 0 instead of none.
            const Picture block =
                patched(second, first, c.width / 4, c.width / 2, c.height / 3, c.height / 2 + 1);
            const Picture pictures[] = {first, second, block, block};
            QuantizeOptions options;
            options.levels = levels;
            options.dither = false;
            QuantizeResult result;
            std::string error;
            ASSERT_TRUE(quantizePictures(pictures, options, result, error)) << error;
            // An exact palette would be numbered by appearance and could not be held against
            // libimagequant's.
            ASSERT_TRUE(result.quantized);
            const auto whole = mappedWhole(pictures, levels);
            for (std::size_t f = 0; f < std::size(pictures); ++f) {
                const IndexedFrame& frame = result.frames[f];
                const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                         " frame " + std::to_string(f) + " levels " +
                                         std::to_string(static_cast<int>(levels));
                EXPECT_EQ(frame.pixels, whole[f].pixels) << what;
                // The reference has 8-bit levels and a DAC frame stores 6-bit ones, so the copy is
                // cut down with level8To6 before the two are compared.
                std::vector<std::uint8_t> palette = whole[f].palette;
                if (levels == model::PaletteLevels::Dac6)
                    for (std::uint8_t& level : palette)
                        level = cinaro::level8To6(level);
                EXPECT_EQ(std::vector<std::uint8_t>(
                              frame.palette.begin(),
                              frame.palette.begin() + static_cast<std::ptrdiff_t>(palette.size())),
                          palette)
                    << what;
            }
        }
}

TEST(Quantize, TransparentPixelsTakeTheBackground) {
    Picture picture = rgbPicture(2, 1, [](int, int) { return 0xFF0000u; });
    // Byte 7 is the alpha of the second pixel. Its red stays in the data but must not reach the
    // palette: the pixel has to become the blue background, with an entry of its own.
    picture.rgba[7] = 0;
    QuantizeOptions options;
    options.background = {0, 0, 255};
    QuantizeResult result;
    std::string error;
    ASSERT_TRUE(quantizePictures(std::span(&picture, 1), options, result, error)) << error;
    EXPECT_EQ(result.frames[0].pixels, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(std::vector<std::uint8_t>(result.frames[0].palette.begin(),
                                        result.frames[0].palette.begin() + 6),
              (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
}

// ---- fitting ----

TEST(Fit, PlacementKeepsTheAspectAsShown) {
    struct Case {
        const char* name;
        int width, height;
        // In order: the frame's width and height, the pixel aspect of the frame, that of the
        // source picture, and the background.
        FitTarget target;
        FitPlacement expected;
    };
    const model::PixelAspect square{1, 1};
    const model::PixelAspect fli = model::kFliPixelAspect;
    // For 640x400 the full 320 columns are 320 * 5 = 1600 units wide as shown. The height is then
    // 1600 * 400 / 640 = 1000 units, or 1000 / 6 = 166.7 rows, so 167. The 33 rows left over put y
    // at 16.
    const Case cases[] = {
        // 16:10 on a screen shown at 4:3: bands above and below.
        {"640x400 to FLI", 640, 400, {320, 200, fli, square, {}}, {0, 16, 320, 167}},
        {"320x240 to FLI", 320, 240, {320, 200, fli, square, {}}, {0, 0, 320, 200}},
        // A FLI picture taken as it is shown fills a FLI frame.
        {"FLI to FLI", 320, 200, {320, 200, fli, fli, {}}, {0, 0, 320, 200}},
        {"square to wide", 100, 100, {320, 200, square, square, {}}, {60, 0, 200, 200}},
        {"FLI to square 640x480", 320, 200, {640, 480, square, fli, {}}, {0, 0, 640, 480}},
        {"a thread", 1, 1000, {10, 10, square, square, {}}, {4, 0, 1, 10}},
    };
    for (const Case& c : cases) {
        // A side is not rounded down to nothing: 1x1000 in 10x10 would be 0.01 wide and gets 1
        // column. Of the 9 spare columns 4 go to the left, as the odd one falls on the far side.
        const FitPlacement got = fitPlacement(c.width, c.height, c.target);
        EXPECT_EQ(got.x, c.expected.x) << c.name;
        EXPECT_EQ(got.y, c.expected.y) << c.name;
        EXPECT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_EQ(got.height, c.expected.height) << c.name;
    }
}

TEST(Fit, EachPixelIsTheAverageOfTheAreaItCovers) {
    // Three columns to two: the middle column is shared half and half.
    Picture line = rgbPicture(3, 3, [](int x, int) { return static_cast<std::uint32_t>(x * 90); });
    // Both aspects are left at their defaults, which have to agree for the square source to stay
    // square.
    FitTarget target{2, 4, {}, {}, {7, 8, 9}};
    const Picture out = fitPicture(line, target);
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 4);
    EXPECT_FALSE(out.indexed);
    // Rows 0 and 3 are the letterbox; 3x3 at 2 wide is 2x2, rows 1 and 2.
    EXPECT_EQ(rgbAt(out, 0, 0), 0x070809u);
    EXPECT_EQ(rgbAt(out, 1, 3), 0x070809u);
    // Each output column covers 1.5 source columns, whose blues are 0, 90 and 180: (0 + 45) / 1.5
    // = 30 and (45 + 180) / 1.5 = 150.
    EXPECT_EQ(rgbAt(out, 0, 1), 30u);
    EXPECT_EQ(rgbAt(out, 1, 2), 150u);
    // Pixel 5 is column 1 of row 2, inside the picture; it has to be opaque.
    EXPECT_EQ(out.rgba[4 * 5 + 3], 255);

    // Each output pixel covers a block of 2x2. The left block has two white and two black pixels,
    // 127.5 on average, which rounds up to 0x80; the right block is black.
    Picture halves =
        rgbPicture(4, 2, [](int x, int y) { return x < 2 && y == 0 ? 0xFFFFFFu : 0u; });
    const Picture half = fitPicture(halves, {2, 1, {}, {}, {}});
    EXPECT_EQ(rgbAt(half, 0, 0), 0x808080u);
    EXPECT_EQ(rgbAt(half, 1, 0), 0u);
}

TEST(Fit, APictureOfTheFrameSizeIsLeftAsItIs) {
    // The indices have to survive as well as the pixels, since the quantizer can keep a picture's
    // own numbering only while `indexed` is there. The background is white, so any letterbox or
    // blending would show in the RGBA comparison.
    Picture picture = rgbPicture(2, 1, [](int x, int) { return x ? 0x123456u : 0u; });
    picture.indexed = IndexedPixels{{5, 1}, {}};
    const Picture out = fitPicture(picture, {2, 1, {}, {}, {255, 255, 255}});
    ASSERT_TRUE(out.indexed);
    EXPECT_EQ(out.indexed->indices, (std::vector<std::uint8_t>{5, 1}));
    EXPECT_EQ(out.rgba, picture.rgba);
}

}  // namespace
}  // namespace flitool::pictures

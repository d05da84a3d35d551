/*
 * Writes small made-up animations with the APNG, WebP, GIF, FLI, FLC and PNG writers and checks
 * what comes back. APNG is read by a chunk walk plus libpng, WebP by libwebp's decoder, and GIF,
 * FLI and FLC by the tool's own readers. Pictures are compared as shown colours at 8-bit levels,
 * the form shownRgb() gives, so files with and without a palette meet on equal terms. Streams are
 * driven as begin, add for each frame, finish; a writer that wants a first pass gets its frames
 * through note() before begin. Tests that write files empty their folder under the test temp
 * directory first.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <webp/demux.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "cinaro/fli/fli.h"
#include "tests/fli/frame_builder.h"
#include "tests/flitool_model/test_pictures.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/containers/apng_writer.h"
#include "tools/flitool/containers/byte_sink.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/png_aspect.h"
#include "tools/flitool/containers/webp_writer.h"
#include "tools/flitool/formats/export_writers.h"
#include "tools/flitool/formats/fli_writers.h"
#include "tools/flitool/formats/frame_source.h"

namespace flitool::containers {
namespace {

using model::Animation;
using model::DelayUnit;
using model::PaletteLevels;

// ---- fixtures ----

// Frame 1 a pattern; frame 2 one small square changed; frame 3 the same as
// frame 2; frame 4 all of it changed. `shared` gives every frame one palette,
// otherwise each frame's palette differs.
Animation sampleAnimation(PaletteLevels levels, DelayUnit unit, bool shared) {
    Animation a;
    a.width = 24;
    a.height = 10;
    a.levels = levels;
    a.delayUnit = unit;
    a.aspect = model::kFliPixelAspect;
    a.ringFrame = true;
    // The highest level the palette may hold: 6-bit levels run from 0 to 63, 8-bit ones to 255.
    const int top = levels == PaletteLevels::Dac6 ? 63 : 255;
    model::Frame first;
    // With 6-bit levels the colours repeat every 64 entries, because 7 * 64 is a multiple of 64
    // too. Indices 8, 72 and 200 then show the same colour, so different indices do not prove
    // different colours.
    for (int i = 0; i < 256; ++i) {
        first.palette[3 * i] = static_cast<std::uint8_t>(i % (top + 1));
        first.palette[3 * i + 1] = static_cast<std::uint8_t>(top - i % (top + 1));
        first.palette[3 * i + 2] = static_cast<std::uint8_t>((i * 7) % (top + 1));
    }
    // The largest index here is 23 * 3 + 9 * 11 = 168, which leaves entry 200 free for the square
    // in frame 2.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            first.pixels.push_back(static_cast<std::uint8_t>(x * 3 + y * 11));
    first.delay = 1;
    a.frames.push_back(first);
    model::Frame second = first;
    // Columns 10 to 13 and rows 3 to 5, a rectangle of 4x3 that the APNG test expects to find
    // again as the second frame's area.
    for (int y = 3; y < 6; ++y)
        for (int x = 10; x < 14; ++x)
            second.pixels[static_cast<std::size_t>(y * a.width + x)] = 200;
    second.delay = 5;
    a.frames.push_back(second);
    // Only the delay differs from frame 2, so a writer that stores changes has no changed pixel to
    // store here.
    model::Frame third = second;
    third.delay = 70;
    a.frames.push_back(third);
    // Starts from frame 1, not frame 3, so the square goes away as well. Adding 1 gives at most
    // 169, so nothing wraps and index 200 stays unused.
    model::Frame fourth = first;
    for (auto& p : fourth.pixels)
        p = static_cast<std::uint8_t>(p + 1);
    fourth.delay = 2;
    a.frames.push_back(fourth);
    // Entry 200 gets red 10, 20 and 30 in frames 2, 3 and 4, all within 6 bits as well. The square
    // is drawn with that entry, so frames 2 and 3 then differ in colour though their pixels are
    // equal.
    if (!shared)
        for (std::size_t f = 1; f < a.frames.size(); ++f)
            a.frames[f].palette[3 * 200] = static_cast<std::uint8_t>(f * 10);
    return a;
}

// A frame of noise, too big for one data chunk of 64 KiB once compressed.
Animation noiseAnimation() {
    Animation a;
    a.width = 300;
    a.height = 200;
    a.delayUnit = DelayUnit::Milliseconds;
    // The fixed seed makes the noise the same on each run, which the stored size and CRC of the
    // written file depend on. The 32-bit unsigned arithmetic wraps by definition.
    std::uint32_t seed = 7;
    for (int f = 0; f < 2; ++f) {
        model::Frame frame;
        // Each level of frame 2 is one above that of frame 1, modulo 256, so no single palette
        // serves both frames and the APNG comes out as RGB.
        for (int i = 0; i < 768; ++i)
            frame.palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13 + f);
        for (int i = 0; i < a.width * a.height; ++i) {
            seed = seed * 1103515245u + 12345u;
            frame.pixels.push_back(static_cast<std::uint8_t>(seed >> 16));
        }
        frame.delay = 40;
        a.frames.push_back(frame);
    }
    return a;
}

// The frame as shown: RGB at 8-bit levels.
std::vector<std::uint8_t> shownRgb(const Animation& a, const model::Frame& frame) {
    // Brings the levels to 8 bits whatever range the animation uses. This is the reference the
    // read-back pictures are held against.
    const model::Palette palette = model::displayPalette(a, frame);
    std::vector<std::uint8_t> rgb;
    for (const std::uint8_t p : frame.pixels)
        rgb.insert(rgb.end(), palette.begin() + 3 * p, palette.begin() + 3 * p + 3);
    return rgb;
}

// ---- APNG, read back by a chunk walk of our own and libpng ----

std::uint32_t be32(const std::uint8_t* p) {
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// One fcTL chunk with the image data that follows it. x and y place the rectangle on the canvas,
// and data joins the payloads of all its chunks into one zlib stream.
struct ApngFrame {
    std::uint32_t width = 0, height = 0, x = 0, y = 0;
    ApngDelay delay;
    // Starts at -1, which no byte read from the file can give, so a field that was never filled in
    // cannot pass for the expected 0.
    int dispose = -1, blend = -1;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> canvas;  // RGB of the whole picture after this frame
};

// What readApng() gathers from one file. The defaults are values the tests do not expect, such as
// 99 plays where 0 is wanted, so a missing acTL chunk shows up as a failure.
struct ApngFile {
    std::uint32_t width = 0, height = 0;
    int colourType = -1;
    std::uint32_t frameCount = 0, plays = 99;
    std::vector<std::uint8_t> plte;
    std::vector<std::uint8_t> phys;
    std::vector<std::string> order;  // chunk types in order
    std::vector<ApngFrame> frames;
    // The sequence numbers of fcTL and fdAT chunks in file order. Both kinds draw on one common
    // count that starts at 0.
    std::vector<std::uint32_t> sequence;
    std::size_t dataChunks = 0;
};

std::vector<std::uint8_t> rawChunk(const char* type, const std::vector<std::uint8_t>& data) {
    // The string is built from a range, not from a C string, so zero bytes in the data are kept.
    return flitool::testing::pngChunk(type, std::string(data.begin(), data.end()));
}

// The RGB of a PNG that libpng has begun to read.
std::vector<std::uint8_t> finishRgb(png_image& image) {
    // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer from it: 3 bytes
    // a pixel for RGB.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // This call also releases what libpng holds for the image, so the caller has nothing to free.
    // A failure is recorded and the buffer is returned as it stands, still of full size.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        ADD_FAILURE() << image.message;
    return rgb;
}

// A plain PNG of one frame's rectangle, decoded by libpng into RGB.
std::vector<std::uint8_t> decodeFrame(const ApngFile& file, const ApngFrame& frame) {
    // libpng's simple reader knows nothing of animation frames, so the frame's data is put into a
    // still PNG of the frame's own size, with the palette of the whole file.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {frame.width, frame.height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    // The rest of IHDR: 8 bits a sample, the file's colour type, then 0 for compression, filter
    // and interlace.
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(file.colourType), 0, 0, 0});
    // An RGB file has no palette; its place is taken by an empty vector, which adds no bytes. The
    // order of the chunks matters, since PLTE has to come before IDAT.
    for (const auto& chunk :
         {rawChunk("IHDR", ihdr),
          file.plte.empty() ? std::vector<std::uint8_t>{} : rawChunk("PLTE", file.plte),
          rawChunk("IDAT", frame.data), rawChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // An empty result makes readApng() stop painting, since its size cannot match the frame's
    // rectangle.
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << image.message;
        return {};
    }
    return finishRgb(image);
}

// Works in two passes: first it walks the chunks and collects the fields and each frame's data,
// then it decodes the frames and paints them one over another. It returns a value, so it can use
// only the EXPECT macros, and has to leave its loops by itself when a check fails.
ApngFile readApng(const std::vector<std::uint8_t>& bytes) {
    ApngFile file;
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), signature, 8), 0);
    // A chunk is 12 bytes plus its data: length, type and CRC take 4 each. Fewer than 12 bytes
    // left over end the walk.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = be32(&bytes[at]);
        EXPECT_LE(at + 12 + length, bytes.size());
        // The check above only records the failure; without this break the CRC and the data would
        // be read past the end of the buffer.
        if (at + 12 + length > bytes.size())
            break;
        const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                               bytes.begin() + static_cast<std::ptrdiff_t>(at) + 8);
        const std::uint8_t* d = &bytes[at + 8];
        // A chunk's CRC covers its type and data but not its length, hence the start at byte 4 and
        // the 4 extra bytes.
        const uLong crc = crc32(0, &bytes[at + 4], 4 + length);
        EXPECT_EQ(crc, be32(d + length)) << type;
        // A run of chunks of one type is noted once, so the expected order does not depend on how
        // many data chunks a frame was cut into.
        if (file.order.empty() || file.order.back() != type)
            file.order.push_back(type);
        if (type == "IHDR") {
            file.width = be32(d);
            file.height = be32(d + 4);
            EXPECT_EQ(d[8], 8);
            file.colourType = d[9];
        } else if (type == "acTL") {
            file.frameCount = be32(d);
            file.plays = be32(d + 4);
        } else if (type == "PLTE") {
            file.plte.assign(d, d + length);
        } else if (type == "pHYs") {
            file.phys.assign(d, d + length);
        } else if (type == "fcTL") {
            // The sequence number comes first in an fcTL chunk, so the frame's width starts at
            // byte 4.
            file.sequence.push_back(be32(d));
            ApngFrame frame;
            frame.width = be32(d + 4);
            frame.height = be32(d + 8);
            frame.x = be32(d + 12);
            frame.y = be32(d + 16);
            frame.delay = {static_cast<std::uint16_t>(d[20] << 8 | d[21]),
                           static_cast<std::uint16_t>(d[22] << 8 | d[23])};
            frame.dispose = d[24];
            frame.blend = d[25];
            file.frames.push_back(frame);
        } else if (type == "IDAT" || type == "fdAT") {
            EXPECT_FALSE(file.frames.empty());
            // Data belongs to the latest fcTL. With none before it, frames.back() would have no
            // element to refer to.
            if (file.frames.empty())
                break;
            ++file.dataChunks;
            // An fdAT chunk opens with its sequence number, which is not part of the zlib stream.
            // IDAT has none.
            const std::size_t skip = type == "fdAT" ? 4 : 0;
            if (skip)
                file.sequence.push_back(be32(d));
            file.frames.back().data.insert(file.frames.back().data.end(), d + skip, d + length);
        }
        at += 12 + length;
    }
    // Starts out black and is carried from frame to frame, so that a rectangle shows on top of
    // whatever earlier frames left.
    std::vector<std::uint8_t> canvas(std::size_t{file.width} * file.height * 3);
    for (ApngFrame& frame : file.frames) {
        const std::vector<std::uint8_t> rgb = decodeFrame(file, frame);
        EXPECT_LE(frame.x + frame.width, file.width);
        EXPECT_LE(frame.y + frame.height, file.height);
        // A frame that did not decode or hangs over the edge would make the copy below run out of
        // bounds. This frame and the later ones are left with an empty canvas, which then fails
        // the comparison.
        if (rgb.size() != std::size_t{frame.width} * frame.height * 3 ||
            frame.x + frame.width > file.width || frame.y + frame.height > file.height)
            break;
        // Copies row by row without blending or clearing, which suits dispose 0 and blend 0; the
        // test checks those two values itself.
        for (std::uint32_t y = 0; y < frame.height; ++y)
            std::memcpy(&canvas[((frame.y + y) * std::size_t{file.width} + frame.x) * 3],
                        &rgb[y * std::size_t{frame.width} * 3], std::size_t{frame.width} * 3);
        frame.canvas = canvas;
    }
    return file;
}

// Colour type 3 (palette) is expected when all frames share their colours, and 2 (RGB) when they
// do not.
TEST(Apng, ReadsBackToTheSamePicturesAndDelays) {
    struct Case {
        const char* name;
        Animation animation;
        int colourType;
    };
    const Case cases[] = {
        {"one 6-bit palette, ticks", sampleAnimation(PaletteLevels::Dac6, DelayUnit::Ticks, true),
         3},
        {"a palette a frame, milliseconds",
         sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, false), 2},
        {"noise over several data chunks", noiseAnimation(), 2},
    };
    for (const Case& c : cases) {
        BufferSink sink;
        std::string error;
        ASSERT_TRUE(writeApng(c.animation, sink, error)) << c.name << ": " << error;
        const ApngFile file = readApng(sink.bytes());
        EXPECT_EQ(file.width, static_cast<std::uint32_t>(c.animation.width)) << c.name;
        EXPECT_EQ(file.height, static_cast<std::uint32_t>(c.animation.height)) << c.name;
        EXPECT_EQ(file.colourType, c.colourType) << c.name;
        // The ring frame is how the file goes back to frame 1, not a frame.
        EXPECT_EQ(file.frameCount, c.animation.frames.size()) << c.name;
        // In APNG a play count of 0 means without end.
        EXPECT_EQ(file.plays, 0u) << c.name;
        // Stops the test here if the count is wrong, because the loop below indexes the animation
        // with the file's frame numbers.
        ASSERT_EQ(file.frames.size(), c.animation.frames.size()) << c.name;
        // Numbers have to run 0, 1, 2 and so on over fcTL and fdAT together, without gaps.
        for (std::size_t i = 0; i < file.sequence.size(); ++i)
            EXPECT_EQ(file.sequence[i], i) << c.name;
        for (std::size_t f = 0; f < file.frames.size(); ++f) {
            const ApngFrame& frame = file.frames[f];
            EXPECT_EQ(frame.dispose, 0) << c.name;
            EXPECT_EQ(frame.blend, 0) << c.name;
            EXPECT_EQ(frame.delay, apngDelay(c.animation.delayUnit, c.animation.frames[f].delay))
                << c.name << " frame " << f + 1;
            // Compares the whole canvas, so a rectangle that is too small shows up as stale pixels
            // around it.
            EXPECT_TRUE(frame.canvas == shownRgb(c.animation, c.animation.frames[f]))
                << c.name << " frame " << f + 1;
        }
    }
}

TEST(Apng, ChunksComeInOrderAndFramesKeepToWhatChanged) {
    BufferSink sink;
    std::string error;
    ASSERT_TRUE(
        writeApng(sampleAnimation(PaletteLevels::Dac6, DelayUnit::Ticks, true), sink, error))
        << error;
    const ApngFile file = readApng(sink.bytes());
    // The first frame's data is in IDAT and the later ones' in fdAT. The palette and pHYs have to
    // come before the first image data.
    EXPECT_EQ(file.order,
              (std::vector<std::string>{"IHDR", "acTL", "PLTE", "pHYs", "fcTL", "IDAT", "fcTL",
                                        "fdAT", "fcTL", "fdAT", "fcTL", "fdAT", "IEND"}));
    // 5:6 pixels: 6 across for 5 down, unit unknown.
    EXPECT_EQ(file.phys, (std::vector<std::uint8_t>{0, 0, 0, 6, 0, 0, 0, 5, 0}));
    ASSERT_EQ(file.frames.size(), 4u);
    const auto rect = [](const ApngFrame& f) {
        return std::vector<std::uint32_t>{f.x, f.y, f.width, f.height};
    };
    EXPECT_EQ(rect(file.frames[0]), (std::vector<std::uint32_t>{0, 0, 24, 10}));
    EXPECT_EQ(rect(file.frames[1]), (std::vector<std::uint32_t>{10, 3, 4, 3}));
    // Nothing changed in frame 3, but a PNG image cannot be 0 pixels wide, so a single pixel
    // stands in to carry the delay.
    EXPECT_EQ(rect(file.frames[2]), (std::vector<std::uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(rect(file.frames[3]), (std::vector<std::uint32_t>{0, 0, 24, 10}));

    BufferSink big;
    ASSERT_TRUE(writeApng(noiseAnimation(), big, error)) << error;
    // The noise has two frames, so more than two data chunks means that at least one frame was
    // split.
    EXPECT_GT(readApng(big.bytes()).dataChunks, 2u);
}

// Hands out an animation's frames one at a time and notes, for each frame
// of the last pass, how many bytes the sink held when it was asked for.
class CountingFeed final : public FrameFeed {
  public:
    // Keeps references only: the animation and the sink both have to outlive the feed.
    CountingFeed(const Animation& animation, const BufferSink& sink)
        : animation_(animation), sink_(sink) {}

    // Notes the sink's size before handing out the frame, so each figure tells how much was
    // written while the earlier frames were being handled. The call that finds no frame left notes
    // nothing.
    bool next(model::Frame& frame) override {
        if (at_ == animation_.frames.size())
            return false;
        asked_.push_back(sink_.bytes().size());
        frame = animation_.frames[at_++];
        return true;
    }
    // Forgets the sizes as well as the position. A writer may look through the frames once before
    // it writes, and those calls would otherwise add figures from an unchanged sink.
    void rewind() override {
        at_ = 0;
        asked_.clear();
    }
    const std::vector<std::size_t>& asked() const { return asked_; }

  private:
    const Animation& animation_;
    const BufferSink& sink_;
    std::size_t at_ = 0;
    std::vector<std::size_t> asked_;
};

// The bytes of the files as the writer made them when it held every frame
// (size and CRC-32, with the system's zlib 1.2.13), and the same bytes from
// frames handed over one at a time, each frame's data written before the
// next frame is taken.
TEST(Apng, FramesHandedOverOneAtATimeGiveTheSameFile) {
    const struct {
        const char* name;
        Animation animation;
        std::size_t size;
        std::uint32_t crc;
    } cases[] = {
        {"one palette", sampleAnimation(PaletteLevels::Dac6, DelayUnit::Ticks, true), 1469,
         640291373},
        {"a palette a frame", sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, false),
         1342, 1967474860},
        {"noise", noiseAnimation(), 177154, 382492797},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferSink whole;
        std::string error;
        ASSERT_TRUE(writeApng(c.animation, whole, error)) << error;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, whole.bytes().data(), static_cast<uInt>(whole.bytes().size())));
        EXPECT_EQ(whole.bytes().size(), c.size);
        EXPECT_EQ(crc, c.crc);

        // The header carries size, levels and delay unit but no frames, so the writer can get
        // pictures from the feed alone. The number of frames is passed on its own, since acTL
        // states it ahead of the frames.
        Animation header = c.animation;
        header.frames.clear();
        BufferSink streamed;
        // Watches the sink that is written to in this pass, not the one already filled above.
        CountingFeed feed(c.animation, streamed);
        ASSERT_TRUE(writeApng(header, c.animation.frames.size(), feed, streamed, error)) << error;
        EXPECT_TRUE(streamed.bytes() == whole.bytes());
        ASSERT_EQ(feed.asked().size(), c.animation.frames.size());
        // The size has to grow between any two requests: if the writer gathered frames before
        // writing them, two figures in a row would be equal.
        for (std::size_t f = 1; f < feed.asked().size(); ++f)
            EXPECT_GT(feed.asked()[f], feed.asked()[f - 1]) << "frame " << f + 1;
    }
}

// A delay is stored as a numerator and denominator of 16 bits each, in seconds. Most tick counts
// have no exact fraction of that size, so the tests allow a small error.
TEST(Apng, DelaysAreFractionsOfSixteenBits) {
    struct Case {
        DelayUnit unit;
        std::uint32_t delay;
        ApngDelay expected;
    };
    // 40 ms is 40/1000 = 1/25 s, and 65535 ms reduces by 5 to 13107/200. No time at all is 0/1,
    // never a zero denominator. The longest 32-bit delay, some 4.29 million seconds, is held at
    // 65535/1.
    const Case cases[] = {
        {DelayUnit::Milliseconds, 40, {1, 25}},
        {DelayUnit::Milliseconds, 65535, {13107, 200}},
        {DelayUnit::Milliseconds, 100000, {100, 1}},
        {DelayUnit::Milliseconds, 0, {0, 1}},
        {DelayUnit::Ticks, 0, {0, 1}},
        // 8481/596591 s, to within 3e-10 s.
        {DelayUnit::Ticks, 1, {421, 29615}},
        {DelayUnit::Milliseconds, 0xFFFFFFFFu, {65535, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apngDelay(c.unit, c.delay), c.expected) << c.delay;

    // Every delay a FLI can store, against the exact time: within 2 ns up to
    // a second, and within 1 part in 100,000 up to the longest.
    double worstShort = 0;
    double worstRelative = 0;
    for (std::uint32_t ticks = 1; ticks <= 32767; ++ticks) {
        const ApngDelay d = apngDelay(DelayUnit::Ticks, ticks);
        // Has to hold before the division below.
        ASSERT_NE(d.denominator, 0);
        // One tick is 16962/1193182 s, the same as 8481/596591 s.
        const double exact = ticks * 16962.0 / 1193182.0;
        const double off = std::abs(static_cast<double>(d.numerator) / d.denominator - exact);
        // 70 ticks are 0.995 s and 71 already 1.009 s. Longer delays get only the relative limit:
        // at 32767 ticks, about 466 s, a 16-bit numerator leaves room for denominators up to about
        // 140.
        if (ticks <= 70)
            worstShort = std::max(worstShort, off);
        worstRelative = std::max(worstRelative, off / exact);
    }
    EXPECT_LT(worstShort, 2e-9);
    EXPECT_LT(worstRelative, 1e-5);
}

// ---- WebP, read back by libwebp's demuxer ----

struct WebpFrame {
    // Counted from the start of the animation, not from the frame before, so a frame's start is
    // the previous frame's end.
    int end = 0;  // ms
    std::vector<std::uint8_t> rgba;
};

// Decodes each frame into a full canvas of RGBA. If the decoder cannot be made, the result is
// empty and info stays as the caller set it, so callers pass it in zeroed.
std::vector<WebpFrame> readWebp(const std::vector<std::uint8_t>& bytes, WebPAnimInfo& info) {
    // Only points at the caller's bytes, which have to stay alive until the decoder is deleted
    // below.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    // Fills in the defaults, so it has to come before the colour mode is chosen.
    EXPECT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    EXPECT_NE(decoder, nullptr);
    std::vector<WebpFrame> frames;
    if (!decoder)
        return frames;
    EXPECT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
    const std::size_t size = std::size_t{info.canvas_width} * info.canvas_height * 4;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        WebpFrame frame;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &frame.end)) {
            // Leaves the loop rather than the function, so that the decoder is still deleted.
            ADD_FAILURE() << "frame " << frames.size() + 1 << " does not decode";
            break;
        }
        // The pixels belong to the decoder and are overwritten by its next frame, hence the copy.
        frame.rgba.assign(pixels, pixels + size);
        frames.push_back(std::move(frame));
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

// The timeline has one entry more than there are frames: the 0 at the start, then the end of each
// frame. Ticks 1 to 4 end at 14.22, 28.43, 42.65 and 56.86 ms, so 14, 28, 43 and 57; adding up
// rounded ticks would end at 56.
TEST(Webp, TimesAreRoundedFromTheExactSums) {
    struct Case {
        const char* name;
        DelayUnit unit;
        std::vector<std::uint32_t> delays;
        std::vector<std::int64_t> times;
    };
    const Case cases[] = {
        // 14.2158 ms a tick: each alone would round to 14 and drift.
        {"ticks", DelayUnit::Ticks, {1, 1, 1, 1}, {0, 14, 28, 43, 57}},
        {"70 ticks", DelayUnit::Ticks, {70, 70}, {0, 995, 1990}},
        {"milliseconds", DelayUnit::Milliseconds, {40, 100}, {0, 40, 140}},
        // A frame of no time still gets 1 ms; the next ends on time.
        {"zero", DelayUnit::Milliseconds, {0, 0, 10}, {0, 1, 2, 10}},
    };
    for (const Case& c : cases) {
        // Only unit and delays are set. The frames have no pixels, so the timeline must not depend
        // on them.
        Animation a;
        a.delayUnit = c.unit;
        for (const std::uint32_t d : c.delays) {
            model::Frame frame;
            frame.delay = d;
            a.frames.push_back(frame);
        }
        EXPECT_EQ(webpTimeline(a), c.times) << c.name;
    }
}

// Looks pictures up by time instead of by number, because the file may hold fewer frames than the
// animation.
TEST(Webp, ReadsBackToTheSamePicturesAndTimes) {
    const Animation cases[] = {
        sampleAnimation(PaletteLevels::Dac6, DelayUnit::Ticks, true),
        sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, false),
    };
    for (const Animation& a : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(encodeAnimatedWebp(a, bytes, error)) << error;
        WebPAnimInfo info{};
        const std::vector<WebpFrame> frames = readWebp(bytes, info);
        EXPECT_EQ(info.canvas_width, 24u);
        EXPECT_EQ(info.canvas_height, 10u);
        EXPECT_EQ(info.loop_count, 0u);
        ASSERT_FALSE(frames.empty());
        // What is shown when each frame of the animation starts. Frame 3
        // shows what frame 2 does, so the encoder may merge the two.
        const std::vector<std::int64_t> times = webpTimeline(a);
        EXPECT_EQ(frames.back().end, times.back());
        for (std::size_t f = 0; f < a.frames.size(); ++f) {
            // Finds the picture on show at the start of frame f, the first to end after that
            // moment. In ticks the frames start at 0, 14, 85 and 1080 ms; if frames 2 and 3 are
            // merged, the one that ends at 1080 answers for both 14 and 85.
            const auto shown = std::find_if(frames.begin(), frames.end(),
                                            [&](const WebpFrame& w) { return w.end > times[f]; });
            ASSERT_NE(shown, frames.end()) << f;
            if (shown != frames.begin()) {
                EXPECT_LE((shown - 1)->end, times[f]);
            }
            const std::vector<std::uint8_t> rgb = shownRgb(a, a.frames[f]);
            // The decoder returns four bytes a pixel, so the wanted picture gets a full alpha of
            // 255.
            std::vector<std::uint8_t> rgba;
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
            EXPECT_TRUE(shown->rgba == rgba) << "frame " << f + 1;
        }
    }
}

TEST(Webp, RefusesAnInconsistentAnimation) {
    Animation a = sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, true);
    // One pixel short of 24 * 10 = 240. Both formats have to refuse with the same words, which
    // count frames from 1.
    a.frames[1].pixels.pop_back();
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(encodeAnimatedWebp(a, bytes, error));
    EXPECT_EQ(error, "the animation frame 2 has 239 pixels, not 240");
    BufferSink sink;
    EXPECT_FALSE(writeApng(a, sink, error));
    EXPECT_EQ(error, "the animation frame 2 has 239 pixels, not 240");
}

// Frame by frame, the stream refuses at the first frame or size it cannot
// store, in words, writes nothing and takes no more frames.
TEST(Webp, AStreamStopsAtWhatItCannotStore) {
    // Each case spoils a sound animation in one way and names the exact message it should give.
    struct Case {
        const char* name;
        std::function<void(Animation&)> spoil;
        std::string error;
    };
    const Case cases[] = {
        {"over the widest canvas",
         [](Animation& a) {
             // One over the limit of 16383. The pixel buffers are resized to match, so that the
             // size of the canvas is the only thing wrong.
             a.width = 16384;
             a.height = 1;
             for (model::Frame& f : a.frames)
                 f.pixels.assign(16384, 0);
         },
         "the animation is 16384x1 pixels, over WebP's 16383 a side"},
        {"no pixels", [](Animation& a) { a.height = 0; }, "the animation is 24x0 pixels"},
        {"frame of another size", [](Animation& a) { a.frames[2].pixels.pop_back(); },
         "the animation frame 3 has 239 pixels, not 240"},
        {"6-bit level out of range",
         [](Animation& a) {
             // Masks the levels down to 6 bits first, so that the single 64 in frame 2 is the one
             // level out of range.
             a.levels = PaletteLevels::Dac6;
             for (model::Frame& f : a.frames)
                 for (std::uint8_t& v : f.palette)
                     v &= 63;
             a.frames[1].palette[7] = 64;
         },
         "the animation frame 2 has a palette level above 63"},
        // 24 bits of milliseconds at most, and a time that fits in an int.
        {"frame too long", [](Animation& a) { a.frames[1].delay = 1u << 24; },
         "frame 2 lasts too long for a WebP file"},
        {"end too late",
         [](Animation& a) {
             // Each frame is as long as 24 bits allow, 16777215 ms. After 128 of them the time is
             // 2147483520, still below the int limit of 2147483647; the 129th goes over it.
             for (model::Frame& f : a.frames)
                 f.delay = (1u << 24) - 1;
             a.frames.resize(130, a.frames.back());
         },
         "frame 129 lasts too long for a WebP file"},
        {"no frames", [](Animation& a) { a.frames.clear(); }, "the animation has no frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animation a = sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, false);
        c.spoil(a);
        BufferSink sink;
        WebpStream stream(sink);
        std::string error;
        // The refusal may come from begin, add or finish. Once one has failed the others are
        // skipped, so the error kept is the one from the first refusal.
        bool ok = stream.begin(a, error);
        for (std::size_t i = 0; ok && i < a.frames.size(); ++i)
            ok = stream.add(a.frames[i], error);
        ok = ok && stream.finish(error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(sink.bytes().empty());
        std::string after;
        // Offers a frame from a fresh, unspoiled animation: the refusal then comes from the
        // stream's earlier failure and not from the frame. The spoiled animation may also have no
        // frame to offer.
        EXPECT_FALSE(stream.add(
            sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, false).frames[0],
            after));
        EXPECT_FALSE(after.empty());
    }
}

// A stream that fails stops: later frames and the end are refused, so that
// no file missing a frame is closed as if it were whole.
TEST(Apng, AStreamThatFailsTakesNothingMore) {
    struct Case {
        const char* name;
        std::size_t count;  // the frames begin() is promised
        std::function<void(Animation&)> spoil;
        std::string error;
    };
    const Case cases[] = {
        {"frame of another size", 4, [](Animation& a) { a.frames[2].pixels.pop_back(); },
         "the animation frame 3 has 239 pixels, not 240"},
        {"other colours than promised", 4, [](Animation& a) { a.frames[1].palette[0] ^= 1; },
         "the animation's frame 2 is shown in other colours than the first"},
        {"more frames than promised", 3, [](Animation&) {}, "the animation has more than 3 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animation a = sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, false);
        ASSERT_EQ(a.frames.size(), 4u);
        // begin() is promised a single palette for all frames, so they are made alike before the
        // case spoils one.
        for (model::Frame& f : a.frames)
            f.palette = a.frames[0].palette;
        c.spoil(a);
        BufferSink sink;
        ApngStream stream(sink);
        std::string error;
        // Has to succeed, as each case goes wrong only at a later frame: at frame 3, at frame 2,
        // and at the fourth frame where 3 were promised.
        ASSERT_TRUE(stream.begin(a, c.count, a.frames[0].palette, error)) << error;
        bool ok = true;
        for (std::size_t i = 0; ok && i < a.frames.size(); ++i)
            ok = stream.add(a.frames[i], error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        std::string after;
        // The first frame is unspoiled in all the cases, so it is refused only because the stream
        // has already failed.
        EXPECT_FALSE(stream.add(a.frames[0], after));
        EXPECT_FALSE(stream.finish(after));
        EXPECT_FALSE(after.empty());
    }
    // Fewer frames than promised end in no file either.
    Animation a = sampleAnimation(PaletteLevels::Full8, DelayUnit::Milliseconds, false);
    BufferSink sink;
    ApngStream stream(sink);
    std::string error;
    // Without a promised palette the frames may differ in colour, so the missing fifth frame is
    // the one thing wrong, and it can be noticed only at the end.
    ASSERT_TRUE(stream.begin(a, 5, std::nullopt, error)) << error;
    for (const model::Frame& f : a.frames)
        ASSERT_TRUE(stream.add(f, error)) << error;
    EXPECT_FALSE(stream.finish(error));
    EXPECT_EQ(error, "the animation has 4 frames, not 5");
}

// ---- writing into a pipe ----

TEST(Sinks, BothFormatsStreamIntoAPipe) {
    // The noise makes an APNG of about 177 KB, more than a Linux pipe holds by default (64 KiB),
    // so writing has to go on while the other end is being read.
    const Animation a = noiseAnimation();
    for (const bool webp : {false, true}) {
        BufferSink buffer;
        std::string error;
        ASSERT_TRUE(webp ? writeAnimatedWebp(a, buffer, error) : writeApng(a, buffer, error))
            << error;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::vector<std::uint8_t> received;
        // Reads alongside the writer; on one thread a full pipe would block the write for ever.
        // Until the join below no ASSERT may return from the test, since destroying a running
        // std::thread ends the process.
        std::thread reader([&] {
            std::uint8_t piece[4096];
            ssize_t got;
            while ((got = ::read(fds[0], piece, sizeof piece)) > 0)
                received.insert(received.end(), piece, piece + got);
        });
        FdSink pipeSink(fds[1]);
        const bool written =
            webp ? writeAnimatedWebp(a, pipeSink, error) : writeApng(a, pipeSink, error);
        ::close(fds[1]);
        // The write end is closed before this: read() returns 0 only when no writer is left, so
        // joining first would never finish. The join also makes it right to look at the received
        // bytes from here on.
        reader.join();
        ::close(fds[0]);
        EXPECT_TRUE(written) << error;
        EXPECT_TRUE(received == buffer.bytes()) << (webp ? "WebP" : "APNG");
    }
}

TEST(Sinks, AFailedWriteSaysWhy) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The read end of a pipe is not open for writing, so write() fails with EBADF, whose text the
    // error has to carry.
    FdSink wrongEnd(fds[0]);
    std::string error;
    const std::uint8_t byte = 1;
    EXPECT_FALSE(wrongEnd.write(std::span(&byte, 1), error));
    EXPECT_EQ(error, "cannot be written (Bad file descriptor)");
    ::close(fds[0]);
    ::close(fds[1]);
}

// ---- pHYs ----

TEST(PngAspect, PixelsPerUnitOfThePixelShape) {
    // Pixels per unit are the inverse of the pixel's shape: a pixel 5 wide and 6 tall fits 6 times
    // across where it fits 5 times down. 10:12 is reduced to the same 6:5, and a shape with a zero
    // side counts as square.
    struct Case {
        model::PixelAspect aspect;
        PngPhys phys;
    };
    const Case cases[] = {
        {{5, 6}, {6, 5}}, {{10, 12}, {6, 5}}, {{1, 1}, {1, 1}}, {{0, 3}, {1, 1}}, {{2, 1}, {1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(physOfAspect(c.aspect), c.phys) << c.aspect.width << ":" << c.aspect.height;

    // Through libpng and back.
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point with a non-zero value, which fails the
    // test instead of ending the process.
    ASSERT_FALSE(setjmp(png_jmpbuf(png)));
    png_set_write_fn(png, &bytes, flitool::testing::appendBytes, nullptr);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Has to come before png_write_info(), which writes out the chunks that info holds at that
    // time.
    setPngPixelAspect(png, info, model::kFliPixelAspect);
    png_write_info(png, info);
    std::uint8_t row = 0;
    png_write_row(png, &row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    const auto at = std::search(bytes.begin(), bytes.end(), "pHYs", "pHYs" + 4);
    ASSERT_NE(at, bytes.end());
    // The 9 bytes after the type are the data: pixels per unit across, the same down, and a unit
    // byte of 0 for unknown.
    EXPECT_EQ(std::vector<std::uint8_t>(at + 4, at + 13),
              (std::vector<std::uint8_t>{0, 0, 0, 6, 0, 0, 0, 5, 0}));
}

// ---- flitool export into WebP and APNG ----

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> pngFileRgb(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    return finishRgb(image);
}

// A FLI whose frame 2 changes a colour and a pixel; its ring frame puts
// frame 1 back.
std::vector<std::uint8_t> exportedFli() {
    using cinaro::testing::ByteWriter;
    using cinaro::testing::FrameBuilder;
    const auto first =
        FrameBuilder()
            .chunk(cinaro::FLI_COLOR, cinaro::testing::colorPacket(1, 2, {63, 63, 63, 32, 1, 62}))
            .chunk(cinaro::FLI_LC, ByteWriter().u16(7).u16(1).u8(1).u8(5).u8(1).u8(1))
            .build();
    // Recolours entry 2 and draws with it at column 250 on the last line, 199, so the changed
    // entry is visible in one pixel.
    const auto second =
        FrameBuilder()
            .chunk(cinaro::FLI_COLOR, cinaro::testing::colorPacket(2, 1, {5, 40, 9}))
            .chunk(cinaro::FLI_LC, ByteWriter().u16(199).u16(1).u8(1).u8(250).u8(1).u8(2))
            .build();
    // Undoes both changes: entry 2 gets its first colour back and the pixel returns to 0.
    const auto ring =
        FrameBuilder()
            .chunk(cinaro::FLI_COLOR, cinaro::testing::colorPacket(2, 1, {32, 1, 62}))
            .chunk(cinaro::FLI_LC, ByteWriter().u16(199).u16(1).u8(1).u8(250).u8(1).u8(0))
            .build();
    // Two frames at 5 ticks each. The ring frame follows them but is not counted, and the exports
    // below have to leave it out.
    return cinaro::testing::fliFile(2, 5, {first, second, ring});
}

// Read back by libwebp's demuxer and by a chunk walk with libpng, both
// animations show frames 1 and 2 as the PNG export does, at FLI's delays.
TEST(ExportContainers, WebpAndApngShowThePngExportsFramesAtTheFilesDelays) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "flitool_model_export";
    // Emptied first, so that a file left from an earlier run cannot stand in for one this run
    // failed to write.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto fli = dir / "in.fli";
    {
        const auto bytes = exportedFli();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the export opens it.
        std::ofstream(fli, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    // The same command makes all three exports; the output name decides between a folder of PNGs,
    // WebP and APNG.
    ASSERT_EQ(flitool::runExport({fli.string(), (dir / "png").string()}), 0);
    ASSERT_EQ(flitool::runExport({fli.string(), (dir / "a.webp").string()}), 0);
    ASSERT_EQ(flitool::runExport({fli.string(), (dir / "a.apng").string()}), 0);
    // The PNG export serves as the reference, so this test shows that the formats agree with one
    // another.
    std::vector<std::vector<std::uint8_t>> want;
    for (const char* name : {"frame-0001.png", "frame-0002.png"})
        want.push_back(pngFileRgb(dir / "png" / name));

    const ApngFile apng = readApng(fileBytes(dir / "a.apng"));
    EXPECT_EQ(apng.width, 320u);
    EXPECT_EQ(apng.height, 200u);
    ASSERT_EQ(apng.frameCount, 2u);
    ASSERT_EQ(apng.frames.size(), 2u);
    // 5 ticks of the tick service, near enough in 16-bit terms.
    const ApngDelay delay = apngDelay(DelayUnit::Ticks, 5);
    for (std::size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE("APNG frame " + std::to_string(n + 1));
        EXPECT_EQ(apng.frames[n].canvas, want[n]);
        EXPECT_EQ(apng.frames[n].delay, delay);
    }
    // 5 wide to 6 tall: 6 pixels across to 5 down per unit.
    ASSERT_EQ(apng.phys.size(), 9u);
    EXPECT_EQ(be32(apng.phys.data()), 6u);
    EXPECT_EQ(be32(apng.phys.data() + 4), 5u);

    WebPAnimInfo info{};
    const auto webp = readWebp(fileBytes(dir / "a.webp"), info);
    EXPECT_EQ(info.canvas_width, 320u);
    EXPECT_EQ(info.loop_count, 0u);
    ASSERT_EQ(webp.size(), 2u);
    // A tick is 8481/596591 s, 5 of them 71.08 ms: the frames end at 71 and 142 ms.
    EXPECT_EQ(webp[0].end, 71);
    EXPECT_EQ(webp[1].end, 142);
    for (std::size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE("WebP frame " + std::to_string(n + 1));
        // Drops the alpha byte of each pixel, as the PNG pictures are plain RGB.
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < webp[n].rgba.size(); i += 4)
            rgb.insert(rgb.end(), webp[n].rgba.begin() + static_cast<long>(i),
                       webp[n].rgba.begin() + static_cast<long>(i) + 3);
        EXPECT_EQ(rgb, want[n]);
    }
}

// ---- every writer over the model, read back ----

// Three 320x200 frames at FLI's levels, one speed: a pattern, a square and
// a palette entry changed, every pixel changed.
Animation roundTripAnimation() {
    Animation a;
    a.width = 320;
    a.height = 200;
    a.levels = PaletteLevels::Dac6;
    a.delayUnit = DelayUnit::Ticks;
    a.aspect = model::kFliPixelAspect;
    a.ringFrame = true;
    model::Frame frame;
    // The remainder keeps the levels within the 6 bits declared above.
    for (int i = 0; i < 768; ++i)
        frame.palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 5) % 64);
    // The largest index is 319 / 7 + 199 / 9 = 45 + 22 = 67, so entry 250 is free for the square
    // below.
    for (int i = 0; i < a.width * a.height; ++i)
        frame.pixels.push_back(static_cast<std::uint8_t>((i % 320) / 7 + (i / 320) / 9));
    // All three frames keep this delay, because an FLI file has a single speed for the whole
    // animation.
    frame.delay = 5;
    a.frames.push_back(frame);
    for (int y = 50; y < 60; ++y)
        for (int x = 100; x < 120; ++x)
            frame.pixels[static_cast<std::size_t>(y * 320 + x)] = 250;
    // Raises the red of entry 250 from 38 to 63. The same frame object is changed further below,
    // so the third frame has this palette too.
    frame.palette[3 * 250] = 63;
    a.frames.push_back(frame);
    // XOR with a value other than 0 changes each pixel, so a writer that stores differences has to
    // replace the whole picture.
    for (auto& p : frame.pixels)
        p = static_cast<std::uint8_t>(p ^ 0x55);
    a.frames.push_back(frame);
    return a;
}

// Drives a writer the way it has to be used: optional first pass, begin, the frames in order,
// finish. An ASSERT here leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// to stop as well.
void writeThrough(AnimationWriter& writer, const Animation& a) {
    std::string error;
    // Some writers need to see all the frames before begin(), so they are gone through once for
    // note() and again for add().
    if (writer.wantsFirstPass())
        for (const model::Frame& frame : a.frames)
            writer.note(frame);
    // Cleared so that the writer can get the pictures only through note() and add().
    Animation header = a;
    header.frames.clear();
    ASSERT_TRUE(writer.begin(header, error)) << error;
    for (const model::Frame& frame : a.frames)
        ASSERT_TRUE(writer.add(frame, error)) << error;
    ASSERT_TRUE(writer.finish(error)) << error;
}

using ShownFrames = std::vector<std::vector<std::uint8_t>>;

// Reads an FLI or FLC with the tool's own source. A file that does not open gives no frames, and
// the caller's check of the count then fails.
ShownFrames readThroughSource(const std::filesystem::path& path) {
    ShownFrames shown;
    const auto source = FrameSource::open(path.string(), "test");
    if (!source) {
        ADD_FAILURE() << path << " does not open";
        return shown;
    }
    model::Frame frame;
    // Stops after the frames meant to be shown, so the ring frame that closes the loop is not
    // taken for a picture.
    while (shown.size() < source->framesShown() && source->next(frame)) {
        // FLI keeps the 5 ticks as they are; the FLC was written with 71 ms, from 5 * 14.2158 =
        // 71.08.
        EXPECT_EQ(frame.delay, source->header().delayUnit == DelayUnit::Ticks ? 5u : 71u);
        shown.push_back(shownRgb(source->header(), frame));
    }
    return shown;
}

// Gives one picture for each frame stored in the file. Equal neighbours may be merged there, so
// callers that compare counts need animations in which each frame differs from the last.
ShownFrames webpShown(const std::filesystem::path& path) {
    WebPAnimInfo info{};
    ShownFrames shown;
    for (const WebpFrame& frame : readWebp(fileBytes(path), info)) {
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < frame.rgba.size(); i += 4)
            rgb.insert(rgb.end(), frame.rgba.begin() + static_cast<long>(i),
                       frame.rgba.begin() + static_cast<long>(i) + 3);
        shown.push_back(rgb);
    }
    return shown;
}

ShownFrames apngShown(const std::filesystem::path& path) {
    ShownFrames shown;
    for (const ApngFrame& frame : readApng(fileBytes(path)).frames)
        shown.push_back(frame.canvas);
    return shown;
}

// Sends one animation through each writer and expects the same three pictures from all of them.
TEST(Writers, EachWritersFileReadsBackToTheSameFrames) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "flitool_model_writers";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "png");
    const Animation six = roundTripAnimation();
    // The FLC writer takes 8-bit levels and milliseconds.
    Animation full = six;
    // Only the labels change here; the palettes still hold 6-bit levels until the loop below
    // converts them.
    full.levels = PaletteLevels::Full8;
    full.delayUnit = DelayUnit::Milliseconds;
    for (model::Frame& frame : full.frames) {
        // Asks with the header of six, not of full: full already claims 8-bit levels, and its
        // 6-bit values would be taken as they are and come out dark.
        frame.palette = model::displayPalette(six, frame);
        frame.delay = 71;
    }
    // Collects the pictures as composeGif() finishes them. Their palettes hold 6-bit levels, which
    // are widened here to match shownRgb().
    const auto gifFrames = [&](const std::filesystem::path& path) {
        ShownFrames shown;
        std::string error;
        EXPECT_TRUE(composeGif(
            fileBytes(path),
            [&](const Picture& p, std::uint16_t) {
                std::vector<std::uint8_t> rgb;
                for (const std::uint8_t index : p.pixels)
                    for (int c = 0; c < 3; ++c)
                        rgb.push_back(cinaro::expandDacLevel(p.palette[3 * index + c]));
                shown.push_back(rgb);
            },
            error))
            << error;
        return shown;
    };
    // Each row pairs a writer with the frames it accepts and the reader for its output. The frames
    // are held by reference, so six and full have to outlive the table.
    const struct {
        const char* name;
        std::unique_ptr<AnimationWriter> writer;
        const Animation& frames;
        std::function<ShownFrames(const std::filesystem::path&)> read;
    } cases[] = {
        {"a.fli", makeFliWriter((dir / "a.fli").string()), six, readThroughSource},
        {"a.flc", makeFlcWriter((dir / "a.flc").string()), full, readThroughSource},
        {"png", makePngFramesWriter((dir / "png").string(), 1, 3, 1, "test"), six,
         [](const std::filesystem::path& path) {
             ShownFrames shown;
             for (const char* name : {"frame-0001.png", "frame-0002.png", "frame-0003.png"})
                 shown.push_back(pngFileRgb(path / name));
             return shown;
         }},
        {"a.gif", makeGifWriter((dir / "a.gif").string(), 1), six, gifFrames},
        {"a.webp", makeWebpWriter((dir / "a.webp").string(), 1), six, webpShown},
        {"a.apng", makeApngWriter((dir / "a.apng").string(), 1), six, apngShown},
    };
    // Made from six for the FLC too, as its palettes were converted to the very levels shown here.
    ShownFrames want;
    for (const model::Frame& frame : six.frames)
        want.push_back(shownRgb(six, frame));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(writeThrough(*c.writer, c.frames));
        // The writer still exists at this point, so the test also requires finish() to have put
        // the whole file on disk, without help from a destructor.
        const ShownFrames got = c.read(dir / c.name);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t n = 0; n < want.size(); ++n)
            EXPECT_TRUE(got[n] == want[n]) << "frame " << n + 1;
    }
}

// The writers that stream their frames take each one enlarged: every pixel
// of the read-back frames is the source pixel under it.
TEST(Writers, StreamingWritersEnlargeEachFrame) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "flitool_model_scaled";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Frames 1, 2 and 4: no two alike, so none is merged.
    Animation a = sampleAnimation(PaletteLevels::Dac6, DelayUnit::Ticks, false);
    a.frames.erase(a.frames.begin() + 2);
    constexpr int kScale = 3;
    const struct {
        const char* name;
        std::unique_ptr<AnimationWriter> writer;
        // A plain function pointer is enough, since neither reader here captures anything.
        ShownFrames (*read)(const std::filesystem::path&);
    } cases[] = {
        {"a.webp", makeWebpWriter((dir / "a.webp").string(), kScale), webpShown},
        {"a.apng", makeApngWriter((dir / "a.apng").string(), kScale), apngShown},
    };
    const auto width = static_cast<std::size_t>(a.width);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(writeThrough(*c.writer, a));
        const ShownFrames got = c.read(dir / c.name);
        ASSERT_EQ(got.size(), a.frames.size());
        for (std::size_t n = 0; n < got.size(); ++n) {
            const std::vector<std::uint8_t> want = shownRgb(a, a.frames[n]);
            // Three times as wide and three times as high is nine times the bytes: 720 for 24x10
            // in RGB become 6480. It has to hold before the loop indexes both pictures.
            ASSERT_EQ(got[n].size(), want.size() * kScale * kScale) << "frame " << n + 1;
            for (std::size_t i = 0; i < got[n].size() / 3; ++i) {
                // Finds the source pixel under enlarged pixel i by dividing its column and row by
                // the scale. For i = 300 in a picture 72 wide, column 12 gives x = 4 and row 4
                // gives y = 1.
                const std::size_t x = i % (width * kScale) / kScale;
                const std::size_t y = i / (width * kScale) / kScale;
                // Stops at the first wrong pixel, so a badly enlarged frame gives one message and
                // not thousands.
                ASSERT_TRUE(std::equal(want.begin() + static_cast<long>(3 * (y * width + x)),
                                       want.begin() + static_cast<long>(3 * (y * width + x) + 3),
                                       got[n].begin() + static_cast<long>(3 * i)))
                    << "frame " << n + 1 << ", pixel " << i;
            }
        }
    }
}

}  // namespace
}  // namespace flitool::containers

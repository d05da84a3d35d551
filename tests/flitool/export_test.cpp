/*
 * Builds small FLI files in memory, exports them, and reads the results back from disk. The tests
 * call the commands directly or, for messages and pipes, run the binary. readPng goes through
 * libpng; the GIF and FLC helpers pick out just the first palette, so that the same colours can be
 * compared in three formats. animation() is the common input: two shown frames that differ in one
 * pixel, and a ring frame. Status 0 means success, 1 a file that cannot be read or written, 2 a
 * request that is refused.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/flc.h"
#include "cinaro/fli/fli.h"
#include "cinaro/fli/startup_palette.h"
#include "tests/fli/frame_builder.h"
#include "tests/flitool_support/flitool_test_util.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/formats/export_formats.h"
#include "tools/flitool/formats/frame_source.h"

namespace {

using cinaro::FLI_COLOR;
using cinaro::FLI_LC;
using cinaro::testing::Bytes;
using cinaro::testing::ByteWriter;
using cinaro::testing::fliFile;
using cinaro::testing::FrameBuilder;

struct Png {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> pixels;                         // one byte per pixel
    std::optional<std::pair<png_uint_32, png_uint_32>> phys;  // pixels per unit, x and y
    // Rows follow one another without padding: (5, 7) in a picture 320 wide is 7 * 320 + 5 = 2245.
    // The caller keeps x and y inside the picture; nothing checks them here.
    std::uint8_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
};

// Gives nothing both when the file does not open and when libpng finds an error in it, so a test
// has to assert on the result before using it.
std::optional<Png> readPng(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    // png and rows are made before setjmp: an error jumps back there from deep inside libpng, and
    // their destructors still run on the way out of the function.
    Png png;
    std::vector<png_bytep> rows;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    // libpng reports errors by a jump to this point, where setjmp then returns nonzero. No error
    // handler was passed above, so this branch is the one place that frees the reader and closes
    // the file after an error.
    if (setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(reader, file);
    png_read_info(reader, info);
    png.width = png_get_image_width(reader, info);
    png.height = png_get_image_height(reader, info);
    png.bitDepth = png_get_bit_depth(reader, info);
    png.colorType = png_get_color_type(reader, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(reader, info, &colours, &count))
        for (int i = 0; i < count; ++i)
            png.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    png_uint_32 perX = 0;
    png_uint_32 perY = 0;
    int unit = 0;
    if (png_get_pHYs(reader, info, &perX, &perY, &unit))
        png.phys = std::make_pair(perX, perY);
    png.pixels.resize(std::size_t{png.width} * png.height);
    rows.resize(png.height);
    for (png_uint_32 y = 0; y < png.height; ++y)
        rows[y] = png.pixels.data() + std::size_t{y} * png.width;
    // A row of the buffer is as long as the picture is wide, which fits 8-bit palette indices; RGB
    // rows would need three times that and run over. For other formats pixels stays zero.
    if (png.bitDepth == 8 && png.colorType == PNG_COLOR_TYPE_PALETTE)
        png_read_image(reader, rows.data());
    png_read_end(reader, nullptr);
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(file);
    return png;
}

Bytes setPixel(std::size_t at, unsigned v) {
    return FrameBuilder()
        .chunk(FLI_LC, ByteWriter()
                           .u16(static_cast<unsigned>(at / 320))
                           .u16(1)
                           .u8(1)
                           .u8(static_cast<unsigned>(at % 320))
                           .u8(1)
                           .u8(v))
        .build();
}

// Frame 1: entries 1 and 2 get colours, pixel (5, 7) colour 1. Frame 2:
// pixel (250, 199) colour 2. Ring frame: pixel (250, 199) back to 0.
Bytes animation() {
    const Bytes first =
        FrameBuilder()
            .chunk(FLI_COLOR, cinaro::testing::colorPacket(1, 2, {63, 63, 63, 32, 1, 62}))
            .chunk(FLI_LC, ByteWriter().u16(7).u16(1).u8(1).u8(5).u8(1).u8(1))
            .build();
    return fliFile(2, 5, {first, setPixel(63930, 2), setPixel(63930, 0)});
}

using flitool::runExport;

TEST(Export, WritesFramesOneToNAsIndexedPngsWithTheWholePalette) {
    const auto dir = flitool::testing::freshDir("out");
    const auto fli = flitool::testing::writeFile(dir.parent_path() / "anim.fli", animation());
    ASSERT_EQ(runExport({fli.string(), dir.string()}), 0);

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The ring frame only leads back to frame 1 and is no picture of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"frame-0001.png", "frame-0002.png"}));

    const auto one = readPng(dir / "frame-0001.png");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->width, 320u);
    EXPECT_EQ(one->height, 200u);
    EXPECT_EQ(one->bitDepth, 8);
    EXPECT_EQ(one->colorType, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(one->palette.size(), 256u);
    // 0-63 to 0-255 rounded to nearest: 63 -> 255, 32 -> 130, 1 -> 4, 62 -> 251.
    EXPECT_EQ(one->palette[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(one->palette[1], (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(one->palette[2], (std::array<std::uint8_t, 3>{130, 4, 251}));
    // Entries no chunk sets keep the mode's start-up colours: 42 -> 170.
    EXPECT_EQ(one->palette[3], (std::array<std::uint8_t, 3>{0, 170, 170}));
    EXPECT_EQ(one->palette[31], (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(one->palette[255], (std::array<std::uint8_t, 3>{0, 0, 0}));
    Bytes want(64000, 0);
    want[7 * 320 + 5] = 1;
    EXPECT_EQ(one->pixels, want);

    const auto two = readPng(dir / "frame-0002.png");
    ASSERT_TRUE(two);
    // want keeps pixel (5, 7) from above: frame 2 stores just its own change, and the picture it
    // shows builds on frame 1.
    want[63930] = 2;
    EXPECT_EQ(two->pixels, want);
    // Frame 2 brings no colours of its own, so this one has carried over from frame 1.
    EXPECT_EQ(two->palette[2], (std::array<std::uint8_t, 3>{130, 4, 251}));
}

// The names sort in frame order, so that `make DIR/*.png` rebuilds the
// animation; files of fewer than 10000 frames keep their 4-digit names.
TEST(Export, FrameNamesSortInFrameOrder) {
    // The width follows the largest number, with four digits as the least: 3 and 9999 give four,
    // 10000 and 65536 give five.
    const struct {
        int number;
        int largest;
        const char* name;
    } names[] = {
        {1, 3, "frame-0001.png"},          {9999, 9999, "frame-9999.png"},
        {1, 10000, "frame-00001.png"},     {1000, 10000, "frame-01000.png"},
        {10000, 10000, "frame-10000.png"}, {7, 65536, "frame-00007.png"},
    };
    for (const auto& n : names)
        EXPECT_EQ(flitool::exportFrameName("d", n.number, n.largest), std::string("d/") + n.name);

    // Through the command: a folder at the name of frame 1 stops the export
    // at once and shows the name it took.
    const struct {
        int stored;  // frames in the file, the ring frame included
        const char* first;
    } files[] = {
        {9999, "frame-0001.png"},
        {10000, "frame-00001.png"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.stored);
        const auto dir = flitool::testing::freshDir(std::to_string(f.stored));
        const std::vector<Bytes> frames(static_cast<std::size_t>(f.stored), FrameBuilder().build());
        // The largest number is the count of stored frames. With 10000 stored the header claims
        // 9999, and only 9999 pictures would come out, yet the names already have five digits. The
        // cast holds for counts up to 32768.
        const auto fli = flitool::testing::writeFile(
            dir / "in.fli", fliFile(static_cast<std::int16_t>(f.stored - 1), 1, frames));
        std::filesystem::create_directories(dir / "out" / f.first);
        const auto run = flitool::testing::flitool("export '" + fli.string() + "' '" +
                                                   (dir / "out").string() + "'");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(std::string(f.first) + ": cannot be written: Is a directory"),
                  std::string::npos)
            << run.output;
    }
}

TEST(Export, ScaleRepeatsEachPixel) {
    const auto dir = flitool::testing::freshDir("deep/er/out");
    const auto fli = flitool::testing::writeFile(dir.parent_path() / "anim.fli", animation());
    ASSERT_EQ(runExport({fli.string(), dir.string(), "--scale", "3"}), 0);
    const auto png = readPng(dir / "frame-0002.png");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 960u);
    ASSERT_EQ(png->height, 600u);
    for (std::size_t y = 0; y < 600; ++y)
        for (std::size_t x = 0; x < 960; ++x) {
            // Dividing by the scale leads from an output pixel back to its source: pixel (5, 7)
            // covers columns 15 to 17 and rows 21 to 23, and (250, 199) the last three rows, 597
            // to 599.
            const std::uint8_t want = (x / 3 == 5 && y / 3 == 7)       ? 1
                                      : (x / 3 == 250 && y / 3 == 199) ? 2
                                                                       : 0;
            ASSERT_EQ(png->at(x, y), want) << x << "," << y;
        }
}

TEST(Export, FileThatStopsThePlayerKeepsTheFramesBeforeAndFails) {
    const auto dir = flitool::testing::freshDir("out");
    Bytes file = animation();
    // The ring frame is one setPixel frame: 16 bytes of frame header, 6 of chunk header and 8 of
    // line data make 30. Both shown frames are still whole, so they are written before the lack of
    // a ring frame makes the run fail.
    file.resize(file.size() - 30);  // drops the ring frame
    const auto fli = flitool::testing::writeFile(dir.parent_path() / "cut.fli", file);
    EXPECT_EQ(runExport({fli.string(), dir.string()}), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "frame-0002.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "frame-0003.png"));
}

TEST(Export, RefusesBadArgumentsAndUnreadableFiles) {
    const auto dir = flitool::testing::freshDir("out");
    const auto fli = flitool::testing::writeFile(dir.parent_path() / "anim.fli", animation());
    const auto notFli =
        flitool::testing::writeFile(dir.parent_path() / "other.fli", fliFile(1, 1, {}, 0x1234));
    // Scale 0 and 17 are out of range, and --scale and --frames as the last word lack their value:
    // all of that is status 2, like the absent folder name. The two runs after them have good
    // arguments and a bad input file, which is status 1.
    EXPECT_EQ(runExport({fli.string()}), 2);
    EXPECT_EQ(runExport({fli.string(), dir.string(), "--scale", "0"}), 2);
    EXPECT_EQ(runExport({fli.string(), dir.string(), "--scale", "17"}), 2);
    EXPECT_EQ(runExport({fli.string(), dir.string(), "--scale"}), 2);
    EXPECT_EQ(runExport({fli.string(), dir.string(), "--frames"}), 2);
    EXPECT_EQ(runExport({(dir.parent_path() / "missing.fli").string(), dir.string()}), 1);
    EXPECT_EQ(runExport({notFli.string(), dir.string()}), 1);
    // freshDir names a folder without creating it. Its absence here shows that none of the refused
    // runs got as far as making the output folder, the ones with a bad input file included.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

// The colours of the first frame as each output holds them, 256 entries of
// 8-bit levels: the PNG's PLTE, the GIF's global table, the FLC's palette.
using Table = std::vector<std::array<std::uint8_t, 3>>;

Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The table starts after the 6-byte signature and the 7-byte screen descriptor and takes 3 * 256 =
// 768 bytes. Bit 7 of byte 10 says whether there is one. The size bits are not looked at: the
// caller has to supply a GIF with all 256 entries.
Table gifGlobalTable(const Bytes& gif) {
    Table table;
    if (gif.size() < 13 + 768 || !(gif[10] & 0x80))
        return table;
    for (std::size_t i = 0; i < 256; ++i)
        table.push_back({gif[13 + 3 * i], gif[14 + 3 * i], gif[15 + 3 * i]});
    return table;
}

// Returns an empty table when the file has no frame or its size makes no picture; the check for
// 256 entries in the test turns that into a failure. Only frame 1 is decoded, so the palette is
// the one that frame leaves behind.
Table flcFirstPalette(const Bytes& flc) {
    Table table;
    const cinaro::FlcScan scan = cinaro::scanFlc(flc);
    std::string error;
    auto picture = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);
    if (scan.frames.empty() || !picture)
        return table;
    cinaro::decodeFlcFrame(*picture, scan.frames[0].bytes);
    for (std::size_t i = 0; i < 256; ++i)
        table.push_back(
            {picture->palette[3 * i], picture->palette[3 * i + 1], picture->palette[3 * i + 2]});
    return table;
}

// Takes levels from 0 to 63 and gives the 8-bit ones the outputs hold: 63 becomes 255 and 42
// becomes 170.
std::array<std::uint8_t, 3> wide(unsigned r, unsigned g, unsigned b) {
    return {cinaro::expandDacLevel(static_cast<std::uint8_t>(r)),
            cinaro::expandDacLevel(static_cast<std::uint8_t>(g)),
            cinaro::expandDacLevel(static_cast<std::uint8_t>(b))};
}

// startupPalette holds 6-bit levels too, three to an entry, so they go through the same widening:
// entry 3 is 0, 42, 42 there and 0, 170, 170 here.
std::array<std::uint8_t, 3> startup(std::size_t entry) {
    const auto& p = cinaro::startupPalette();
    return wide(p[3 * entry], p[3 * entry + 1], p[3 * entry + 2]);
}

// Export to PNG and to GIF, and convert to FLC, show what the player's
// window shows: the DAC, which starts with the mode's colours and takes an
// entry past 255 at its low 8 bits.
TEST(ExportAsShown, EveryOutputHoldsTheColoursOfTheDac) {
    // Entry number i gets 10 + i, 20 + i, 30 + i, so that each is recognisable wherever it lands.
    // The third, for entry 256, is 12, 22, 32 and must turn up at 256 & 255 = 0.
    Bytes wrapping;  // entries 254 to 257: the last two land on 0 and 1
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned level : {10 + i, 20 + i, 30 + i})
            wrapping.push_back(static_cast<std::uint8_t>(level));
    // The last case has two packets. The first skips 200 entries and sets 50, 200 to 249; the
    // second skips 10 more from 250 and so lands on 260, which is entry 4. Entry 3 beside it must
    // keep its start-up colour.
    const struct {
        const char* name;
        Bytes colour;  // the FLI_COLOR payload of frame 1
        std::vector<std::pair<std::size_t, std::array<std::uint8_t, 3>>> want;
    } cases[] = {
        {"entries no chunk sets keep the start-up colours",
         cinaro::testing::colorPacket(1, 1, {63, 0, 0}),
         {{0, startup(0)},
          {1, wide(63, 0, 0)},
          {2, startup(2)},
          {40, startup(40)},
          {255, startup(255)}}},
        {"a packet past entry 255 goes on at entry 0",
         cinaro::testing::colorPacket(254, 4, wrapping),
         {{254, wide(10, 20, 30)},
          {255, wide(11, 21, 31)},
          {0, wide(12, 22, 32)},
          {1, wide(13, 23, 33)},
          {2, startup(2)}}},
        {"a later packet carries on past 255 too",
         ByteWriter().u16(2).u8(200).u8(50).fill(150, 5).u8(10).u8(1).bytes({7, 8, 9}),
         {{249, wide(5, 5, 5)}, {4, wide(7, 8, 9)}, {3, startup(3)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = flitool::testing::freshDir(std::to_string(&c - cases));
        // Every entry drawn once, so that a GIF, which leaves out the
        // entries no picture draws, holds them all.
        Bytes everyEntry(64000, 0);
        std::iota(everyEntry.begin(), everyEntry.begin() + 256, std::uint8_t{0});
        const Bytes frame =
            FrameBuilder().chunk(FLI_COLOR, c.colour).chunk(cinaro::FLI_COPY, everyEntry).build();
        const auto fli = flitool::testing::writeFile(dir / "in.fli", fliFile(1, 5, {frame, frame}));
        ASSERT_EQ(runExport({fli.string(), (dir / "png").string()}), 0);
        const auto png = readPng(dir / "png" / "frame-0001.png");
        ASSERT_TRUE(png);
        ASSERT_EQ(flitool::exportGif(fli.string(), (dir / "out.gif").string(), 1), 0);
        ASSERT_EQ(flitool::runConvert({fli.string(), (dir / "out.flc").string()}), 0);
        const struct {
            const char* output;
            Table table;
        } outputs[] = {
            {"png", png->palette},
            {"gif", gifGlobalTable(readAll(dir / "out.gif"))},
            {"flc", flcFirstPalette(readAll(dir / "out.flc"))},
        };
        for (const auto& out : outputs) {
            SCOPED_TRACE(out.output);
            // Guards the lookups below, and catches the helpers' way of failing, which is an empty
            // table.
            ASSERT_EQ(out.table.size(), 256u);
            for (const auto& [entry, colour] : c.want)
                EXPECT_EQ(out.table[entry], colour) << "entry " << entry;
        }
    }
}

// The frame source yields, frame by frame, what today's PNG export writes:
// the same indices and the same colours once shown at 8 bits.
TEST(FrameSource, YieldsThePicturesOfThePngExport) {
    const auto dir = flitool::testing::freshDir("files");
    const auto fli = flitool::testing::writeFile(dir / "in.fli", animation());
    const auto flc = dir / "in.flc";
    ASSERT_EQ(flitool::runConvert({fli.string(), flc.string()}), 0);
    // The two files show the same pictures, but in other units: the FLI counts levels to 63 and
    // delays in ticks, the FLC levels to 255 and delays in milliseconds. The header has to say
    // which, since displayPalette is given it along with the frame.
    const struct {
        std::filesystem::path file;
        flitool::model::PaletteLevels levels;
        flitool::model::DelayUnit unit;
        flitool::model::PixelAspect aspect;
    } cases[] = {
        // convert keeps the 320x200 pixel shape in the FLC's aspect fields.
        {fli, flitool::model::PaletteLevels::Dac6, flitool::model::DelayUnit::Ticks, {5, 6}},
        {flc,
         flitool::model::PaletteLevels::Full8,
         flitool::model::DelayUnit::Milliseconds,
         {5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const auto out = dir / ("png-" + c.file.extension().string().substr(1));
        ASSERT_EQ(runExport({c.file.string(), out.string()}), 0);
        auto source = flitool::FrameSource::open(c.file.string(), "test");
        ASSERT_TRUE(source);
        const auto& header = source->header();
        EXPECT_EQ(header.width, 320);
        EXPECT_EQ(header.height, 200);
        EXPECT_EQ(header.levels, c.levels);
        EXPECT_EQ(header.delayUnit, c.unit);
        EXPECT_EQ(header.aspect, c.aspect);
        EXPECT_TRUE(header.ringFrame);
        EXPECT_EQ(source->framesShown(), 2u);
        EXPECT_EQ(source->framesStored(), 3u);
        // The second pass shows that rewind really leads back to the start: the same three frames
        // have to come again.
        for (int pass = 0; pass < 2; ++pass) {
            flitool::model::Frame frame;
            std::size_t n = 0;
            while (source->next(frame)) {
                ++n;
                SCOPED_TRACE("frame " + std::to_string(n) + ", pass " + std::to_string(pass));
                // The ring frame shows frame 1 again.
                const auto png = readPng(
                    flitool::exportFrameName(out.string(), n == 3 ? 1 : static_cast<int>(n), 3));
                ASSERT_TRUE(png);
                const flitool::model::Palette shown = flitool::model::displayPalette(header, frame);
                std::vector<std::uint8_t> pngLevels;
                for (const auto& colour : png->palette)
                    pngLevels.insert(pngLevels.end(), colour.begin(), colour.end());
                EXPECT_EQ(frame.pixels, png->pixels);
                EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.end()), pngLevels);
                EXPECT_GT(frame.delay, 0u);
            }
            // Without the count, a source that yields nothing would skip the loop and pass.
            EXPECT_EQ(n, 3u);
            source->rewind();
        }
    }
}

// What OUT's name and --format choose, and the names that contradict the
// format asked for.
TEST(ExportFormats, TheExtensionChoosesAndFormatOverridesUnlessTheyDisagree) {
    const auto dir = flitool::testing::freshDir("files");
    const auto fli = flitool::testing::writeFile(dir / "in.fli", animation());
    const std::string png = "\x89PNG";
    // A .png name without --format still means a folder, here one called x.png. The extension is
    // read without regard to case. Where both are given they have to agree, while a name with no
    // extension takes the format as given, provided the tool knows it.
    const struct {
        const char* out;
        std::vector<std::string> options;
        int status;
        std::string magic;  // of the file written; "dir" for a folder of PNGs
    } cases[] = {
        {"frames", {}, 0, "dir"},
        {"x.png", {}, 0, "dir"},
        {"x.gif", {}, 0, "GIF89a"},
        {"x.GIF", {}, 0, "GIF89a"},
        {"x.webp", {}, 0, "RIFF"},
        {"x.apng", {}, 0, png},
        {"plain", {"--format", "webp"}, 0, "RIFF"},
        {"plain2", {"--format", "apng"}, 0, png},
        {"plain3", {"--format", "gif"}, 0, "GIF89a"},
        {"x.webp", {"--format", "webp"}, 0, "RIFF"},
        {"f.apng", {"--format", "png"}, 2, ""},
        {"y.gif", {"--format", "webp"}, 2, ""},
        {"y.webp", {"--format", "apng"}, 2, ""},
        {"y.png", {"--format", "gif"}, 2, ""},
        {"z", {"--format", "tiff"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + (c.options.empty() ? "" : c.options[1]));
        // A folder for each case: x.webp comes up twice, and the check after a refusal needs a
        // name no other case has written.
        const auto out = dir / ("case" + std::to_string(&c - cases)) / c.out;
        std::filesystem::create_directories(out.parent_path());
        flitool::Args args = {fli.string(), out.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(runExport(args), c.status);
        if (c.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(out));
        } else if (c.magic == "dir") {
            EXPECT_TRUE(std::filesystem::exists(out / "frame-0001.png"));
        } else {
            ASSERT_TRUE(std::filesystem::is_regular_file(out));
            const auto bytes = readAll(out);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(c.magic.size())),
                      c.magic);
        }
    }
    // --gif keeps its meaning, and agrees only with gif.
    EXPECT_EQ(runExport({fli.string(), "--gif", (dir / "old.gif").string()}), 0);
    // case2 is the third row of the table, x.gif without options. A row put in before it would
    // change the number.
    EXPECT_EQ(readAll(dir / "old.gif"), readAll(dir / "case2" / "x.gif"));
    EXPECT_EQ(runExport({fli.string(), "--gif", (dir / "o.gif").string(), "--format", "webp"}), 2);
}

// Only FLI comes out of demo, only FLI or FLC out of make.
TEST(ExportFormats, OtherOutputsRefuseNamesOfAnotherFormat) {
    const auto dir = flitool::testing::freshDir("files");
    std::filesystem::create_directories(dir);
    EXPECT_EQ(flitool::runDemo({(dir / "d.flc").string()}), 2);
    EXPECT_EQ(flitool::runDemo({(dir / "d.gif").string()}), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "d.flc"));
    EXPECT_EQ(flitool::runDemo({(dir / "d.FLI").string()}), 0);
    EXPECT_EQ(flitool::runMake({"-o", (dir / "x.txt").string(), (dir / "missing.png").string()}),
              2);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
}

// Lists every name in the folder, whatever its extension, which lets the tests see files that
// should have been left alone. A folder that does not exist gives an empty list. Sorted, as
// directories have no fixed order.
std::vector<std::string> pngNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Four frames, each setting one more pixel, and the ring frame.
Bytes fourFrames() {
    // Frame n shows n set pixels, since each adds one at 10, 11, 12 or 13 and none is cleared, so
    // no two of the four look alike.
    return fliFile(4, 5,
                   {setPixel(10, 1), setPixel(11, 2), setPixel(12, 3), setPixel(13, 4),
                    FrameBuilder().build()});
}

TEST(ExportFrames, ARangeWritesThoseFramesAsTheyAreShown) {
    const auto dir = flitool::testing::freshDir("files");
    const auto fli = flitool::testing::writeFile(dir / "in.fli", fourFrames());
    ASSERT_EQ(runExport({fli.string(), (dir / "all").string()}), 0);
    // Either end may be left out and then means the first or the last frame; a bare number is a
    // range of one. The ring frame does not count, so 5 is out of range although five frames are
    // stored. Numbers start at 1.
    const struct {
        const char* range;
        int status;
        std::vector<std::string> names;
    } cases[] = {
        {"2-3", 0, {"frame-0002.png", "frame-0003.png"}},
        {"3-", 0, {"frame-0003.png", "frame-0004.png"}},
        {"-2", 0, {"frame-0001.png", "frame-0002.png"}},
        {"4", 0, {"frame-0004.png"}},
        {"1-4", 0, {"frame-0001.png", "frame-0002.png", "frame-0003.png", "frame-0004.png"}},
        {"5", 2, {}},
        {"1-5", 2, {}},
        {"0", 2, {}},
        {"3-2", 2, {}},
        {"-", 2, {}},
        {"two", 2, {}},
        {"1-2-3", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const auto out = dir / ("range" + std::to_string(&c - cases));
        EXPECT_EQ(runExport({fli.string(), out.string(), "--frames", c.range}), c.status);
        EXPECT_EQ(pngNames(out), c.names);
        for (const std::string& name : c.names) {
            const auto got = readPng(out / name);
            // Frame 3 of '3-' must still show the pixels of frames 1 and 2, so the frames before a
            // range have to be decoded even though they are not written.
            const auto want = readPng(dir / "all" / name);
            ASSERT_TRUE(got && want);
            EXPECT_EQ(got->pixels, want->pixels) << name;
        }
    }
    // The same range into an APNG and a GIF.
    EXPECT_EQ(runExport({fli.string(), (dir / "two.apng").string(), "--frames", "2-3"}), 0);
    EXPECT_EQ(runExport({fli.string(), (dir / "x.gif").string(), "--frames", "2-3"}), 0);
}

// A folder holding pictures of another export is refused; --force removes
// those pictures and nothing else.
TEST(ExportFrames, AFolderOfAnotherExportNeedsForce) {
    const auto dir = flitool::testing::freshDir("files");
    const auto fli = flitool::testing::writeFile(dir / "in.fli", fourFrames());
    const auto out = dir / "out";
    // Three bytes that are no PNG will do: the file counts by its name. frame-9.jpg and notes.txt
    // do not fit the pattern and have to survive each run, with --force or without.
    flitool::testing::writeFile(out / "frame-0009.png", {1, 2, 3});
    flitool::testing::writeFile(out / "notes.txt", {4});
    flitool::testing::writeFile(out / "frame-9.jpg", {5});
    EXPECT_EQ(runExport({fli.string(), out.string()}), 2);
    EXPECT_EQ(pngNames(out),
              (std::vector<std::string>{"frame-0009.png", "frame-9.jpg", "notes.txt"}));

    EXPECT_EQ(runExport({fli.string(), out.string(), "--force"}), 0);
    EXPECT_EQ(pngNames(out),
              (std::vector<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png",
                                        "frame-0004.png", "frame-9.jpg", "notes.txt"}));
    // Its own names again: the same export may run once more.
    EXPECT_EQ(runExport({fli.string(), out.string()}), 0);
    // Fewer frames this time would leave frame 3 and 4 of the last run.
    EXPECT_EQ(runExport({fli.string(), out.string(), "--frames", "1-2"}), 2);
    // --force clears frames 3 and 4, which this shorter export would not overwrite.
    EXPECT_EQ(runExport({fli.string(), out.string(), "--frames", "1-2", "--force"}), 0);
    EXPECT_EQ(pngNames(out), (std::vector<std::string>{"frame-0001.png", "frame-0002.png",
                                                       "frame-9.jpg", "notes.txt"}));
}

// Every PNG says the shape of its pixels: FLI's 5 wide to 6 tall, a FLC's
// from its aspect fields, square (no pHYs) when they are not set.
TEST(ExportAspect, PngsCarryThePixelShapeOfTheFile) {
    const auto dir = flitool::testing::freshDir("files");
    const auto fli = flitool::testing::writeFile(dir / "in.fli", animation());
    ASSERT_EQ(flitool::runConvert({fli.string(), (dir / "made.flc").string()}), 0);
    const Bytes flc = readAll(dir / "made.flc");
    // Bytes 38 to 41 of an FLC header are the aspect fields, x then y, two bytes each with the low
    // one first. The high bytes are cleared, so dx and dy go up to 255.
    const auto withAspect = [&](unsigned dx, unsigned dy) {
        Bytes out = flc;
        out[38] = static_cast<std::uint8_t>(dx);
        out[39] = 0;
        out[40] = static_cast<std::uint8_t>(dy);
        out[41] = 0;
        return out;
    };
    using Phys = std::optional<std::pair<png_uint_32, png_uint_32>>;
    // pHYs counts pixels per unit, the inverse of a pixel's size: pixels 5 wide and 6 tall fit 6
    // across for 5 down. A single zero field counts as not set, just as two do, and equal fields
    // mean square; none of these gets a chunk.
    const struct {
        const char* name;
        Bytes file;
        Phys want;
    } cases[] = {
        {"a.fli", animation(), std::make_pair(6u, 5u)},
        {"made.flc", flc, std::make_pair(6u, 5u)},
        // A 2x1 block looks square: each pixel is 1 wide to 2 tall.
        {"tall.flc", withAspect(2, 1), std::make_pair(2u, 1u)},
        {"square.flc", withAspect(3, 3), Phys{}},
        {"unset.flc", withAspect(0, 0), Phys{}},
        {"half.flc", withAspect(0, 5), Phys{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = flitool::testing::writeFile(dir / "in" / c.name, c.file);
        const auto out = dir / ("out-" + std::string(c.name));
        ASSERT_EQ(runExport({in.string(), out.string(), "--scale", "2"}), 0);
        const auto png = readPng(out / "frame-0001.png");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->phys, c.want);
    }
}

// Through a real pipe, '-' and a named /dev/stdout give the same bytes as a
// file of that name; a folder of PNGs cannot go there.
TEST(ExportPipes, AnimationsStreamIntoAPipe) {
    const auto dir = flitool::testing::freshDir("files");
    const auto fli = flitool::testing::writeFile(dir / "in.fli", animation());
    for (const char* format : {"gif", "webp", "apng"}) {
        SCOPED_TRACE(format);
        const auto file = dir / (std::string("want.") + format);
        ASSERT_EQ(runExport({fli.string(), file.string()}), 0);
        const struct {
            std::string out;
            std::string options;
        } outputs[] = {
            {"-", std::string(" --format ") + format},
            {"/dev/stdout", std::string(" --format ") + format},
        };
        for (const auto& o : outputs) {
            SCOPED_TRACE(o.out);
            const auto got = dir / (std::string("got.") + format);
            std::filesystem::remove(got);
            // The exit status of a pipeline is that of its last command, here cat. A failing
            // export therefore shows through the other two checks: an empty error file and the
            // same bytes as the file written by name.
            const auto run = flitool::testing::shell(
                "sh -c \"'" FLITOOL_BINARY "' export '" + fli.string() + "' " + o.out + o.options +
                " 2>'" + (dir / "err").string() + "' | cat > '" + got.string() + "'\"");
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(readAll(dir / "err").empty());
            EXPECT_EQ(readAll(got), readAll(file));
        }
    }
    // Without --format, '-' would mean a folder of PNGs, which a pipe cannot hold; asking for png
    // by name is refused alike.
    const auto refused = flitool::testing::flitool("export '" + fli.string() + "' -");
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(flitool::testing::flitool("export '" + fli.string() + "' - --format png").status, 2);
}

// --aspect repeats lines to square pixels: each output line shows the source
// line nearest its middle, so FLI's row 7 of 200 becomes rows 8 and 9 of 240.
TEST(ExportAspect, AspectWritesSquarePixels) {
    const auto dir = flitool::testing::freshDir("files");
    const auto fli = flitool::testing::writeFile(dir / "in.fli", animation());
    ASSERT_EQ(runExport({fli.string(), (dir / "png").string(), "--aspect"}), 0);
    const auto png = readPng(dir / "png" / "frame-0001.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 320u);
    EXPECT_EQ(png->height, 240u);
    // The pixels are square now, so a shape chunk would stretch the picture a second time.
    EXPECT_FALSE(png->phys);
    for (std::size_t y = 0; y < 240; ++y)
        EXPECT_EQ(png->at(5, y), y == 8 || y == 9 ? 1 : 0) << y;
    // Row 199 of 200 is row 239 of 240 alone.
    const auto two = readPng(dir / "png" / "frame-0002.png");
    ASSERT_TRUE(two);
    for (std::size_t y = 230; y < 240; ++y)
        EXPECT_EQ(two->at(250, y), y >= 239 ? 2 : 0) << y;

    ASSERT_EQ(runExport({fli.string(), (dir / "big").string(), "--aspect", "--scale", "2"}), 0);
    const auto big = readPng(dir / "big" / "frame-0001.png");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 640u);
    EXPECT_EQ(big->height, 480u);
    EXPECT_EQ(runExport({fli.string(), (dir / "a.gif").string(), "--aspect"}), 0);
}

}  // namespace

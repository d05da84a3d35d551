// flitool's commands on FLC files, run as the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/flc.h"
#include "tests/flc/flc_builder.h"
#include "tests/flc/flc_pictures.h"
#include "tests/flitool_support/flitool_test_util.h"
#include "tests/flitool_support/png_fixture.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/flc_encoder.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/gif/flc_gif_input.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/formats/png_write.h"
#include "tools/flitool/palettes/colour_indexer.h"
#include "tools/flitool/pictures/png_reader.h"

namespace {

using cinaro::FlcPicture;
using namespace flitool::testing;
namespace fs = std::filesystem;

// The process id keeps test runs of other checkouts on this machine, which
// share the temporary folder, out of each other's way.
fs::path runDir() {
    return fs::path(::testing::TempDir()) / ("flc_tests." + std::to_string(getpid()));
}

// Deletes the whole run folder after the last test. The error_code overload keeps a failed removal
// from throwing, so leftovers cannot turn a passing run into a failing one.
class RemoveRunDir final : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(runDir(), ec);
    }
};
// Registered while static objects are initialised, before any test runs. GoogleTest takes
// ownership of the object, so nothing here may delete it.
[[maybe_unused]] const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new RemoveRunDir);

// Gives the running test an empty folder named after its suite and itself. A parameterized name
// holds slashes, as in Flc/FlcMakeExport.GivesBackTheInputPictures/640x480, so the folder can be
// several levels deep and needs create_directories. Call it inside a test, since
// current_test_info() is null elsewhere, and only once there: a second call would wipe the files
// made after the first.
fs::path freshDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = runDir() / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Replaces whatever the path held before; the bench test relies on this when it writes the same
// name again for each case.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error, so the caller notices only
// through what it checks next.
Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using flitool::testing::flitool;
using flitool::testing::ToolRun;

// Single quotes keep a path with spaces in it together as one argument of the command string
// passed to flitool().
std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A PNG that cannot be read marks the test as failed but does not end it; the caller goes on with
// whatever picture it got.
FlcPicture readPicture(const fs::path& path) {
    FlcPicture p;
    std::string error;
    EXPECT_TRUE(flitool::readPngAnySize(readBytes(path), p, error)) << path << ": " << error;
    return p;
}

// ASSERT_TRUE returns only from this helper, so a failed write is recorded but does not stop the
// calling test at once.
void writePicture(const fs::path& path, const FlcPicture& p) {
    std::string error;
    ASSERT_TRUE(
        flitool::writeIndexedPng8(path.string(), p.pixels, p.width, p.height, p.palette, 1, error))
        << error;
}

// The one-frame file of FLC.md's worked facts: COLOR_256 and BYTE_RUN, no
// ring frame, oframe2 0.
Bytes oneFrame128(FlcPicture& made) {
    // The picture the file must decode to is filled in alongside the encoded bytes, not by
    // decoding them, so it stays an independent expectation.
    made = blankPicture(128, 128);
    Bytes levels;
    // The three channels rise, fall and wrap: i * 7 passes 255 at entry 37, where 259 is stored as
    // 3. Swapped channels or shifted entries would thus show up in the comparison.
    for (int i = 0; i < 256; ++i)
        levels.insert(levels.end(),
                      {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i * 7)});
    std::copy(levels.begin(), levels.end(), made.palette.begin());
    // Each line starts with its packet count, 2. A positive BYTE_RUN count repeats the one byte
    // after it; a negative one, here -64 stored as 192, is followed by that many literal pixels.
    // An even line takes 5 bytes and an odd one 68, so the payload is 64 x 5 + 64 x 68 = 4672
    // bytes.
    Bytes run;
    for (int y = 0; y < 128; ++y) {
        // Two runs of 64, the second a literal of distinct values on odd lines.
        run.insert(run.end(), {2, 64, static_cast<std::uint8_t>(y)});
        std::fill_n(made.pixels.begin() + 128 * y, 64, static_cast<std::uint8_t>(y));
        if (y % 2) {
            run.push_back(static_cast<std::uint8_t>(-64));
            // x + y is at most 63 + 127 = 190, so the literal values rise without wrapping and no
            // two on a line are equal.
            for (int x = 0; x < 64; ++x) {
                run.push_back(static_cast<std::uint8_t>(x + y));
                made.pixels[128 * y + 64 + x] = static_cast<std::uint8_t>(x + y);
            }
        } else {
            run.insert(run.end(), {64, 200});
            std::fill_n(made.pixels.begin() + 128 * y + 64, 64, 200);
        }
    }
    FileShape shape;
    shape.width = 128;
    shape.height = 128;
    // The pixels come before the colours, which leaves COLOR_256 as the last chunk: 778 bytes from
    // 4822 to 5600, the end of the file. The tolerance test below depends on this order when it
    // grows the second chunk.
    shape.frames = {{Chunk{cinaro::FLC_BYTE_RUN, run}, color256(levels)}};
    // The builder's own count would leave out the last frame and come to 0.
    shape.frameCount = 1;
    shape.oframe2Zero = true;
    return flcFile(shape);
}

TEST(FlcExport, AOneFrameFileExportsAsItWasMade) {
    const fs::path dir = freshDir();
    FlcPicture made;
    writeBytes(dir / "one.flc", oneFrame128(made));
    const ToolRun r = flitool("export " + q(dir / "one.flc") + " " + q(dir / "out"));
    ASSERT_EQ(r.status, 0) << r.output;
    // Exactly one PNG may appear: without a ring frame, the only frame is still a picture to
    // export.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 1);
    EXPECT_TRUE(samePicture(readPicture(dir / "out" / "frame-0001.png"), made));

    const ToolRun info = flitool("info " + q(dir / "one.flc"));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("  picture      128x128, depth 8\n"), std::string::npos);
    EXPECT_NE(info.output.find("oframe2      0 (not used by a one-frame file)"), std::string::npos);
    EXPECT_NE(info.output.find("well formed; cinaro cannot play it, not even converted"),
              std::string::npos)
        << info.output;
}

// A one-frame file whose frame size runs one byte past the end of the file
// while its chunks all lie inside, as real writers leave them, is read with
// a warning; a chunk past the end is still a problem.
TEST(FlcTolerance, AFrameSizePastTheEndWithItsChunksInsideIsAWarning) {
    const fs::path dir = freshDir();
    FlcPicture made;
    Bytes past = oneFrame128(made);
    // The frame size field of frame 1, which follows the 128-byte header.
    auto grow = [](Bytes& file, std::size_t at, std::uint32_t by) {
        // Adds to a little-endian 32-bit field in place: the first loop gathers it from the high
        // byte down, the second writes it back from the low byte up.
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | file[at + static_cast<std::size_t>(i)];
        v += by;
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Frame 1 runs from 128 to 5600, the end of the file, so its size goes from 5472 to 5473, one
    // byte more than is there.
    grow(past, 128, 1);
    writeBytes(dir / "past.flc", past);
    // The second chunk (COLOR_256) grown past the end as well.
    Bytes chunkPast = past;
    // The first chunk follows the 16-byte frame header, at 144, and its size of 4678 leads to the
    // second chunk at 4822. Three bytes of the size field are enough for such a number.
    const std::size_t firstChunk = 128 + 16;
    const std::size_t secondChunk =
        firstChunk + (chunkPast[firstChunk] | (chunkPast[firstChunk + 1] << 8) |
                      (chunkPast[firstChunk + 2] << 16));
    // This file already has the grown frame size, and that matters: the frame now has room for a
    // chunk of 779 bytes, so what the chunk overruns is the end of the file and not the end of its
    // frame.
    grow(chunkPast, secondChunk, 1);
    writeBytes(dir / "chunk-past.flc", chunkPast);
    FileShape shape;
    // convert makes a FLI only from 320x200 pictures, so the 128x128 file cannot serve for the
    // convert case.
    shape.width = 320;
    shape.height = 200;
    shape.frames = {{Chunk{cinaro::FLC_BLACK, {}}, color256({0, 0, 0, 255, 0, 0})}};
    shape.frameCount = 1;
    shape.oframe2Zero = true;
    Bytes screen = flcFile(shape);
    grow(screen, 128, 1);
    writeBytes(dir / "screen.flc", screen);

    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"info " + q(dir / "past.flc"), 0, "well formed, 1 warning"},
        {"export " + q(dir / "past.flc") + " " + q(dir / "out"), 0, "past.flc: warning: frame 1"},
        {"convert " + q(dir / "screen.flc") + " " + q(dir / "screen.fli"), 0,
         "screen.flc: warning: frame 1"},
        {"info " + q(dir / "chunk-past.flc"), 1, "problem: frame 1"},
        {"export " + q(dir / "chunk-past.flc") + " " + q(dir / "out2"), 1, "runs past the end"},
    };
    // The cases run in order, and the two checks after the loop read the files that the export and
    // convert cases wrote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = flitool(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_TRUE(samePicture(readPicture(dir / "out" / "frame-0001.png"), made));
    EXPECT_EQ(flitool("info " + q(dir / "screen.fli")).status, 0);
}

// A FLC this long is mapped, and bench walks it while its first pass
// decodes: it says the walk's warnings and stops just as the other
// commands do, and reports no timing where the walk stops.
TEST(FlcBench, AMappedFileSaysWhatItsWalkSays) {
    constexpr int kFrames = 20;  // the ring frame the last
    FileShape shape;
    shape.width = 320;
    shape.height = 200;
    for (int f = 0; f < kFrames; ++f)
        shape.frames.push_back(
            {Chunk{cinaro::FLC_COPY, Bytes(64000, static_cast<std::uint8_t>(f))}});
    const Bytes base = flcFile(shape);
    // Twenty frames of 16 + 6 + 64000 bytes and the header come to 1280568 bytes. With 16 frames
    // the file would fall short of the 1 MiB asserted here.
    ASSERT_GE(base.size(), std::size_t{1} << 20);
    const std::size_t frameSize = frameBytes(shape.frames[0]).size();
    const std::size_t frame15 = 128 + 14 * frameSize;
    const std::size_t ring = 128 + (kFrames - 1) * frameSize;
    // Applies a change to a copy, so that each case differs from the whole file in one place and
    // base stays intact for the next.
    const auto changed = [&](auto change) {
        Bytes b = base;
        change(b);
        return b;
    };
    // The low byte of the ring frame's size, 64022, is 22, so adding 1 does not carry and gives
    // 64023; the chunk still lies inside the file and the walk only warns. Cutting 1000 bytes off
    // takes away part of that chunk as well, and the walk stops.
    const struct {
        const char* name;
        Bytes file;
        bool plays;
    } cases[] = {
        {"whole", base, true},
        {"the ring frame's size past the end, its chunk inside",
         changed([&](Bytes& b) { b[ring] = static_cast<std::uint8_t>(b[ring] + 1); }), true},
        {"frame 15 below its header", changed([&](Bytes& b) {
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(frame15), 4, 0);
         }),
         false},
        {"cut in the ring frame", changed([](Bytes& b) { b.resize(b.size() - 1000); }), false},
        {"a top-level chunk past the end after frame 10", changed([&](Bytes& b) {
             const auto at = b.begin() + static_cast<std::ptrdiff_t>(128 + 10 * frameSize);
             b.erase(at, b.end());
             // A chunk of type 0x1234 that claims 65535 bytes, of which the file holds only this
             // 6-byte header.
             const Bytes chunk = {0xFF, 0xFF, 0, 0, 0x34, 0x12};
             b.insert(b.end(), chunk.begin(), chunk.end());
         }),
         false},
    };
    const fs::path dir = freshDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "long.flc";
        writeBytes(path, c.file);
        // The expected text comes from a walk in this process, which holds bench to the very words
        // of scanFlc. The asserts first make sure the walk ends as the case says, with a warning
        // only where the ring frame's size is too large.
        const cinaro::FlcScan walk = cinaro::scanFlc(c.file);
        ASSERT_EQ(walk.stop.has_value(), !c.plays);
        ASSERT_EQ(walk.warnings.size(), c.name == std::string("whole") || !c.plays ? 0u : 1u);
        std::string says;
        for (const std::string& warning : walk.warnings)
            says += "flitool bench: " + path.string() + ": warning: " + warning + "\n";
        const ToolRun r = flitool("bench " + q(path) + " --loops 2");
        if (c.plays) {
            EXPECT_EQ(r.status, 0) << r.output;
            // rfind from position 0 matches only at the start of the output, so the warnings must
            // come first and the count right after them. The count includes the ring frame: 20,
            // although the file's header says 19. Whatever follows is left open.
            EXPECT_EQ(r.output.rfind(says + path.string() + ": 20 frames x 2 loops = 40 frames", 0),
                      0u)
                << r.output;
        } else {
            EXPECT_EQ(r.status, 1);
            // The whole output is compared here, so a timing line printed before the stop would
            // fail the test.
            EXPECT_EQ(r.output,
                      says + "flitool bench: " + path.string() + ": " + *walk.stop + "\n");
        }
    }
}

class FlcMakeExport : public ::testing::TestWithParam<std::pair<int, int>> {};

// Odd widths go through DELTA_FLC's last-pixel words and packed COPY rows.
TEST_P(FlcMakeExport, GivesBackTheInputPictures) {
    const auto [width, height] = GetParam();
    const fs::path dir = freshDir();
    const FlcPicture smooth = smoothPicture(width, height, 1);
    // A small change, noise and a flat picture call for different codings. The last picture equals
    // the first, so the ring frame leads between two equal pictures.
    const std::vector<FlcPicture> pictures = {smooth, touchedPicture(smooth),
                                              noisePicture(width, height, 3),
                                              blankPicture(width, height), smooth};
    std::string inputs;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const fs::path png = dir / ("in" + std::to_string(i) + ".png");
        writePicture(png, pictures[i]);
        inputs += " " + q(png);
    }
    const ToolRun made = flitool("make -o " + q(dir / "out.flc") + " --delay-ms 40" + inputs);
    ASSERT_EQ(made.status, 0) << made.output;
    const ToolRun info = flitool("info " + q(dir / "out.flc"));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("speed        40 ms (25.00 frames/s)"), std::string::npos);
    // Noise has hardly any runs or unchanged pixels to save on, so COPY must turn up; the few
    // changes of the touched picture call for a delta.
    EXPECT_NE(info.output.find("COPY"), std::string::npos);
    EXPECT_NE(info.output.find("DELTA_FLC"), std::string::npos);

    const ToolRun exported = flitool("export " + q(dir / "out.flc") + " " + q(dir / "frames"));
    ASSERT_EQ(exported.status, 0) << exported.output;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        char name[32];
        // Export numbers its files from 1, so the picture at index 0 is frame-0001.png.
        std::snprintf(name, sizeof name, "frame-%04zu.png", i + 1);
        EXPECT_TRUE(samePicture(readPicture(dir / "frames" / name), pictures[i])) << name;
    }
    // The ring frame leads back to frame 1 and is no picture of its own.
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame-0006.png"));
}

INSTANTIATE_TEST_SUITE_P(Flc, FlcMakeExport,
                         ::testing::Values(std::pair{640, 480}, std::pair{321, 37}),
                         [](const auto& param) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name, which rules out a sign such as a comma between the
                             // sides. The name also becomes part of the freshDir() path.
                             return std::to_string(param.param.first) + "x" +
                                    std::to_string(param.param.second);
                         });

// A GIF of any size: its frames as a viewer composes them (the second image
// covers only part of the screen, the third brings its own colour table),
// its delays as the speed.
TEST(FlcMake, TakesTheFramesOfAGif) {
    const fs::path dir = freshDir();
    const FlcPicture first = smoothPicture(33, 17, 1);
    flitool::GifWriter writer(33, 17, first.palette, 0);
    flitool::GifImage whole;
    whole.width = 33;
    whole.height = 17;
    whole.indices = first.pixels;
    whole.delayCs = 4;
    writer.addImage(whole);
    // The part reaches exactly to the bottom right corner of the screen: 30 + 3 = 33 and 15 + 2 =
    // 17.
    flitool::GifImage part;
    part.left = 30;
    part.top = 15;
    part.width = 3;
    part.height = 2;
    part.indices = {1, 2, 3, 4, 5, 6};
    part.delayCs = 6;
    writer.addImage(part);
    flitool::GifImage local = whole;
    // Entry n gets the grey level 255 - n, while the global table has red level n there. The same
    // indices must therefore come out in other colours, which shows that the image's own table was
    // used.
    local.localTable.assign(768, 0);
    for (std::size_t i = 0; i < 768; ++i)
        local.localTable[i] = static_cast<std::uint8_t>(255 - i / 3);
    // The delays of 4, 6 and 5 hundredths of a second have a mean of 5, the 50 ms expected below.
    // A FLC has a single speed for all its frames, so the separate delays cannot be kept.
    local.delayCs = 5;
    writer.addImage(local);
    writeBytes(dir / "in.gif", writer.finish());

    const ToolRun made = flitool("make -o " + q(dir / "out.flc") + " " + q(dir / "in.gif"));
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("3 frames of 33x17 at 50 ms"), std::string::npos) << made.output;
    ASSERT_EQ(flitool("export " + q(dir / "out.flc") + " " + q(dir / "frames")).status, 0);

    // Compares colours and not indices, so the test does not depend on how the made file numbers
    // its palette entries. The row length of 33 is fixed here, so it suits only pictures of this
    // test.
    auto colourAt = [](const FlcPicture& p, int x, int y) {
        const std::uint8_t* c =
            p.palette.data() + 3 * p.pixels[static_cast<std::size_t>(y) * 33 + x];
        return std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    };
    const FlcPicture one = readPicture(dir / "frames" / "frame-0001.png");
    const FlcPicture two = readPicture(dir / "frames" / "frame-0002.png");
    const FlcPicture three = readPicture(dir / "frames" / "frame-0003.png");
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            ASSERT_EQ(colourAt(one, x, y), colourAt(first, x, y));
            // Outside the part the first image must show through. Inside it the expected index
            // counts along the part's rows: the pixel at (31, 16) takes 1 + 1 * 3 + 1 = 5, the
            // fifth entry of part.indices.
            FlcPicture covered = first;
            if (x >= 30 && y >= 15)
                covered.pixels[static_cast<std::size_t>(y) * 33 + x] =
                    static_cast<std::uint8_t>(1 + (y - 15) * 3 + (x - 30));
            ASSERT_EQ(colourAt(two, x, y), colourAt(covered, x, y)) << x << "," << y;
            const std::uint8_t index = first.pixels[static_cast<std::size_t>(y) * 33 + x];
            ASSERT_EQ(colourAt(three, x, y)[0], 255 - index);
        }
}

// make refuses, before it writes anything, a FLC larger than flitool reads
// back (1 GiB; 17 frames of 8192x8192 noise), here with a small stand-in.
// Pictures of more than 256 colours, which go to the quantizer, are held to
// the same cap, the ring frame counted.
TEST(FlcMake, RefusesAFileLargerThanFlitoolReadsBeforeWriting) {
    const fs::path dir = freshDir();
    std::vector<std::string> exact;
    std::vector<std::string> quantized;
    for (int n = 0; n < 3; ++n) {
        exact.push_back((dir / ("in-" + std::to_string(n) + ".png")).string());
        writePicture(exact.back(), smoothPicture(40, 30, n + 1));
        // Red wraps after 256 pixels, but green then steps from 0 to 50, so pixels 0 and 256 still
        // differ. That gives 24 x 12 = 288 colours, more than the 256 a palette holds.
        flitool::testing::PngLayout rgb;
        rgb.width = 24;
        rgb.height = 12;
        // 288 colours: each pixel its own.
        for (int i = 0; i < 24 * 12; ++i)
            rgb.samples.insert(rgb.samples.end(), {static_cast<std::uint8_t>(i),
                                                   static_cast<std::uint8_t>(i / 256 * 50),
                                                   static_cast<std::uint8_t>(n * 40)});
        quantized.push_back((dir / ("rgb-" + std::to_string(n) + ".png")).string());
        flitool::testing::writeFile(quantized.back(), flitool::testing::makePng(rgb));
    }
    for (const auto* inputs : {&exact, &quantized}) {
        SCOPED_TRACE(inputs->front());
        // A first run without an explicit cap yields the size from which the caps below are
        // derived.
        ASSERT_EQ(flitool::makeFlc((dir / "whole.flc").string(), *inputs, std::nullopt), 0);
        const std::size_t size = readBytes(dir / "whole.flc").size();
        fs::remove(dir / "whole.flc");
        // The cap is inclusive: a file of exactly that size is written, and a cap one byte lower
        // refuses it. A cap of 200 leaves only 72 bytes after the 128-byte header.
        const struct {
            std::size_t cap;
            int status;
        } cases[] = {{size, 0}, {size - 1, 1}, {200, 1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.cap);
            EXPECT_EQ(flitool::makeFlc((dir / "out.flc").string(), *inputs, std::nullopt, c.cap),
                      c.status);
            // A refused run must leave no output behind. The removal after it then finds nothing,
            // which fs::remove does not treat as an error.
            EXPECT_EQ(fs::exists(dir / "out.flc"), c.status == 0);
            fs::remove(dir / "out.flc");
        }
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // Just the three indexed and three RGB inputs remain, so no temporary or half-written file was
    // left in the folder by any of the runs.
    EXPECT_EQ(left.size(), 6u);
}

// A GIF of more images than a FLC holds is refused from a count, before any
// image is composed (on a large screen, encoding them first takes hours).
TEST(FlcMake, AGifOfTooManyImagesIsRefusedBeforeAnyIsComposed) {
    flitool::GifWriter writer(1, 1, Bytes{0, 0, 0, 255, 255, 255}, 0);
    flitool::GifImage image;
    image.width = 1;
    image.height = 1;
    image.indices = {1};
    // The loop condition with <= adds one image more than the limit: 65536 for a limit of 65535.
    for (std::size_t n = 0; n <= flitool::kMaxFlcFrames; ++n)
        writer.addImage(image);
    const Bytes gif = writer.finish();
    std::size_t composed = 0;
    std::string error;
    // The composer is called directly first, because its callback shows what the command's output
    // cannot: that no picture was handed over before the refusal.
    EXPECT_FALSE(flitool::composeGifAnySize(
        gif, [&](const FlcPicture&, std::uint16_t) { ++composed; }, error, flitool::kMaxFlcFrames));
    EXPECT_EQ(error, "makes more than 65535 frames");
    EXPECT_EQ(composed, 0u);

    const fs::path dir = freshDir();
    writeBytes(dir / "many.gif", gif);
    // The command must pass the same message on, with the name of the input in front of it, and
    // must not create the output file.
    const ToolRun r = flitool("make -o " + q(dir / "out.flc") + " " + q(dir / "many.gif"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("many.gif: makes more than 65535 frames"), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.flc"));
}

TEST(FlcMake, RefusesMixedSizesAndFliOptions) {
    const fs::path dir = freshDir();
    writePicture(dir / "a.png", smoothPicture(20, 10, 1));
    writePicture(dir / "b.png", smoothPicture(21, 10, 1));
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    // Pictures that do not fit together give status 1; options that are wrong whatever the
    // pictures hold give status 2.
    const Case cases[] = {
        {"-o " + q(dir / "x.flc") + " " + q(dir / "a.png") + " " + q(dir / "b.png"), 1,
         "every picture must have the same size"},
        {"-o " + q(dir / "x.flc") + " --speed 5 " + q(dir / "a.png"), 2, "a FLC takes --delay-ms"},
        {"-o " + q(dir / "x.fli") + " --format flc --delay-ms 0 " + q(dir / "a.png"), 2,
         "--delay-ms takes a whole number"},
        {"-o " + q(dir / "x.fli") + " --format gif " + q(dir / "a.png"), 2, "fli or flc"},
    };
    for (const Case& c : cases) {
        const ToolRun r = flitool("make " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir / "x.flc"));
    // A FLI takes --delay-ms as the nearest whole number of ticks: 100 ms
    // is 7.03 ticks of 1/70.34 s.
    writePicture(dir / "vga.png", smoothPicture(320, 200, 1));
    const ToolRun fli =
        flitool("make -o " + q(dir / "x.fli") + " --delay-ms=100 " + q(dir / "vga.png"));
    ASSERT_EQ(fli.status, 0) << fli.output;
    const Bytes fliBytes = readBytes(dir / "x.fli");
    EXPECT_EQ(cinaro::familyMagic(fliBytes), 0xAF11);
    // The FLI header keeps its speed in ticks from offset 16, low byte first.
    EXPECT_EQ(fliBytes[16] | (fliBytes[17] << 8), 7);
    // --format flc writes a FLC whatever the name.
    const ToolRun forced =
        flitool("make -o " + q(dir / "x.fli") + " --format flc " + q(dir / "a.png"));
    ASSERT_EQ(forced.status, 0) << forced.output;
    // The FLC replaces the FLI just written to the same path, so the magic has to change from
    // 0xAF11 although the name still ends in .fli.
    EXPECT_EQ(cinaro::familyMagic(readBytes(dir / "x.fli")), 0xAF12);
    // No delay was given in this run, so the speed is the default of 70 ms.
    EXPECT_NE(forced.output.find("at 70 ms"), std::string::npos) << forced.output;
}

TEST(FlcConvert, FlcToFliAndBackKeepsEveryPixel) {
    const fs::path dir = freshDir();
    std::vector<FlcPicture> pictures = {smoothPicture(320, 200, 1), noisePicture(320, 200, 5),
                                        touchedPicture(smoothPicture(320, 200, 1))};
    // 8-bit levels and the 6-bit level nearest to each, widened again.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> rounded = {
        {0, 0}, {2, 0}, {3, 4}, {126, 125}, {128, 130}, {255, 255}};
    // Only the first picture gets these levels. For example, 128 x 63 / 255 is 31.6, which rounds
    // to 32 and widens to 130, while 126 gives 31.1, then 31 and 125. Dropping the low two bits
    // instead of rounding would turn 3 into 0 and not 4.
    for (std::size_t k = 0; k < rounded.size(); ++k)
        pictures[0].palette[k] = rounded[k].first;
    flitool::FlcEncoder encoder(320, 200);
    for (const FlcPicture& p : pictures)
        encoder.addFrame(p);
    // 171 ms is about 12.03 ticks of 1/70.34 s, so the FLI gets 12. On the way back 170.59 ms
    // rounds up to 171, and the speed survives the round trip.
    writeBytes(dir / "in.flc", encoder.finish(171));

    const ToolRun there = flitool("convert " + q(dir / "in.flc") + " " + q(dir / "mid.fli"));
    ASSERT_EQ(there.status, 0) << there.output;
    EXPECT_NE(there.output.find("speed 171 ms became 12 ticks (170.59 ms)"), std::string::npos)
        << there.output;
    EXPECT_NE(there.output.find("rounded to the 6-bit levels of FLI"), std::string::npos);
    EXPECT_EQ(flitool("info " + q(dir / "mid.fli")).status, 0);

    const ToolRun back = flitool("convert " + q(dir / "mid.fli") + " " + q(dir / "back.flc"));
    ASSERT_EQ(back.status, 0) << back.output;
    EXPECT_NE(back.output.find("speed 12 ticks (170.59 ms) became 171 ms"), std::string::npos);
    const ToolRun exported = flitool("export " + q(dir / "back.flc") + " " + q(dir / "frames"));
    ASSERT_EQ(exported.status, 0) << exported.output;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04zu.png", i + 1);
        const FlcPicture got = readPicture(dir / "frames" / name);
        // Pixels must match exactly, because a FLI loses precision only in its colour levels.
        EXPECT_EQ(got.pixels, pictures[i].pixels) << name;
        // Each level comes back within half a 6-bit step (255 / 63 / 2).
        for (std::size_t k = 0; k < got.palette.size(); ++k)
            ASSERT_LE(std::abs(got.palette[k] - pictures[i].palette[k]), 2)
                << name << " level " << k;
        if (i == 0) {
            for (std::size_t k = 0; k < rounded.size(); ++k)
                EXPECT_EQ(got.palette[k], rounded[k].second) << "level " << int{rounded[k].first};
        }
    }
}

TEST(FlcConvert, RefusesWhatAFliCannotHold) {
    const fs::path dir = freshDir();
    flitool::FlcEncoder encoder(640, 480);
    encoder.addFrame(smoothPicture(640, 480, 1));
    writeBytes(dir / "big.flc", encoder.finish(70));
    const ToolRun r = flitool("convert " + q(dir / "big.flc") + " " + q(dir / "big.fli"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("is 640x480, but a FLI holds pictures of 320x200 only"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir / "big.fli"));
    // A GIF as output, or a FLC converted to a FLC, is a wrong use of the command and gives status
    // 2, unlike the status 1 of a picture that does not fit.
    EXPECT_EQ(flitool("convert " + q(dir / "big.flc") + " " + q(dir / "big.gif")).status, 2);
    EXPECT_EQ(flitool("convert " + q(dir / "big.flc") + " " + q(dir / "again.flc")).status, 2);
}

TEST(FlcConvert, AnInputThatCannotBeReadIsNamedWithItsError) {
    const fs::path dir = freshDir();
    fs::create_directories(dir / "folder");
    // Nothing writes to this fifo, so an ordinary blocking open for reading would wait without
    // end; the tool has to refuse it instead.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeBytes(dir / "text.flc", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'f', 'l', 'c', '\n'});
    // These are the two bytes of the FLI magic, but at offset 0 and not at 4, in a file too short
    // to reach that field.
    writeBytes(dir / "short.fli", Bytes{0x11, 0xAF});
    const struct {
        const char* input;
        const char* says;
    } cases[] = {
        {"missing.flc", "missing.flc: No such file or directory"},
        {"folder", "folder: not a regular file"},
        {"fifo", "fifo: not a regular file"},
        {"text.flc", "text.flc: is neither a FLI nor a FLC file"},
        {"short.fli", "short.fli: is neither a FLI nor a FLC file"},
    };
    // Both output types are tried for each input, so the message must not depend on the direction
    // of the conversion, and a failed read must not pass for an empty film.
    for (const auto& c : cases)
        for (const char* out : {"out.fli", "out.flc"}) {
            SCOPED_TRACE(std::string(c.input) + " " + out);
            const ToolRun r = flitool("convert " + q(dir / c.input) + " " + q(dir / out));
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("nothing to convert"), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(dir / out));
        }
}

// info promises a FLI after convert exactly where convert makes one.
TEST(FlcInfo, PromisesPlayAfterConvertOnlyWhereConvertAccepts) {
    const fs::path dir = freshDir();
    FileShape fine;
    fine.width = 320;
    fine.height = 200;
    // Two frames and a ring frame of 22, 16 and 16 bytes, which make a file of 182 bytes with its
    // header. The frames without chunks change nothing in the picture.
    fine.frames = {{{cinaro::FLC_BLACK, {}}}, {}, {}};
    FileShape many = fine;
    // The builder counts the last frame as the ring frame, so 40001 frames declare 40000.
    many.frames.assign(40001, {});
    const Bytes whole = flcFile(fine);
    // The ring frame is a bare 16-byte header at the end of the file, so taking 10 bytes off
    // leaves 6 of it.
    const Bytes cut(whole.begin(), whole.end() - 10);
    const struct {
        const char* name;
        Bytes file;
        bool converts;
        const char* why;
    } cases[] = {
        {"fine", whole, true, ""},
        {"many", flcFile(many), false, "40000 frames are more than a FLI holds (32767)"},
        {"cut", cut, false, "of the 16 frame header bytes are there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".flc");
        writeBytes(path, c.file);
        // Both commands run on the same file, so the promise of info can be held against what
        // convert really does. Where convert refuses, the same reason has to appear in both
        // outputs.
        const ToolRun info = flitool("info " + q(path));
        const ToolRun convert = flitool("convert " + q(path) + " " + q(dir / "out.fli"));
        EXPECT_EQ(convert.status, c.converts ? 0 : 1) << convert.output;
        EXPECT_EQ(info.output.find("cinaro plays it after 'flitool convert") != std::string::npos,
                  c.converts)
            << info.output;
        if (!c.converts) {
            EXPECT_NE(info.output.find("cinaro cannot play it: 'flitool convert' refuses it ("),
                      std::string::npos)
                << info.output;
            EXPECT_NE(info.output.find(c.why), std::string::npos) << info.output;
            EXPECT_NE(convert.output.find(c.why), std::string::npos) << convert.output;
        }
        // Each case starts without an output file, so none can be left over from the one before.
        fs::remove(dir / "out.fli");
    }
}

TEST(FlcInfo, HostileFilesAreReportedAsProblems) {
    const fs::path dir = freshDir();
    FileShape base;
    base.width = 4;
    base.height = 2;
    // Frame 1 is 16 + 6 + 8 = 30 bytes long, which puts frame 2, the one that skip and edge
    // replace, at 158.
    base.frames = {{{cinaro::FLC_COPY, Bytes(8, 1)}}, {}, {{cinaro::FLC_COPY, Bytes(8, 1)}}};
    struct Case {
        const char* name;
        FileShape shape;
        std::size_t patchAt;  // 0: none
        std::uint32_t value;
        const char* problem;
    };
    FileShape over = base;
    over.width = 9000;
    FileShape skip = base;
    // One coded line, opened by the word 0xFFF0, which as a signed number is -16 and skips 16
    // lines. The picture has only 2.
    skip.frames[1] = {{cinaro::FLC_DELTA_FLC, le16({1, 0xFFF0, 0})}};
    FileShape edge = base;
    // One coded line with one packet: skip 3 pixels, then copy 2 words, the pixels 1 to 4. They
    // would fill columns 3 to 6 of a picture 4 wide.
    edge.frames[1] = {{cinaro::FLC_DELTA_FLC, cat({le16({1, 1}), {3, 2, 1, 2, 3, 4}})}};
    const Case cases[] = {
        {"over_cap", over, 0, 0,
         "problem: the declared picture of 9000x2 is over the 8192x8192 limit"},
        {"oframe1_past_end", base, 80, 100000,
         "problem: oframe1 100000 lies past the end of the file"},
        {"line_skip_past_bottom", skip, 0, 0,
         "problem: frame 2 at offset 158: chunk 0 (DELTA_FLC) at offset 16: a line skip moves to "
         "line 16, below the picture"},
        {"packet_past_right_edge", edge, 0, 0, "line 0 writes past the right edge"},
        {"chunk_past_frame", base, 128 + 16, 400, "size 400 runs past the end of the frame"},
    };
    for (const Case& c : cases) {
        Bytes file = flcFile(c.shape);
        // Offset 0 can stand for no patch because none of the cases changes the first field of the
        // file. A patch covers 4 bytes, low byte first.
        if (c.patchAt)
            for (int i = 0; i < 4; ++i)
                file[c.patchAt + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(c.value >> (8 * i));
        const fs::path path = dir / (std::string(c.name) + ".flc");
        writeBytes(path, file);
        const ToolRun r = flitool("info " + q(path));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.problem), std::string::npos) << c.name << "\n" << r.output;
        // The other commands refuse or stop the same file without harm.
        const ToolRun e = flitool("export " + q(path) + " " + q(dir / c.name));
        EXPECT_LE(e.status, 1) << e.output;
    }
}

TEST(FlcInfo, NamesUnsupportedVariants) {
    const fs::path dir = freshDir();
    FileShape deep;
    // The depth field keeps the builder's 8, so it is the magic alone that brings the refusal.
    deep.magic = 0xAF44;
    deep.frames = {{}};
    writeBytes(dir / "deep.flc", flcFile(deep));
    const ToolRun r = flitool("info " + q(dir / "deep.flc"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.output.find("magic 0xAF44 marks a FLC of another colour depth, which is not supported"),
        std::string::npos)
        << r.output;
    EXPECT_EQ(flitool("export " + q(dir / "deep.flc") + " " + q(dir / "x")).status, 1);
}

TEST(FlcGif, DelaysComeFromTheMillisecondsAndAddUpToTheTrueLength) {
    // The expected delays are differences between rounded end times. Four frames of 15 ms end at
    // 1.5, 3, 4.5 and 6 hundredths of a second, rounded to 2, 3, 5 and 6, which makes the delays
    // 2, 1, 2 and 1.
    EXPECT_EQ(flitool::gifDelaysForMs(3, 171), (std::vector<std::uint16_t>{17, 17, 17}));
    EXPECT_EQ(flitool::gifDelaysForMs(4, 15), (std::vector<std::uint16_t>{2, 1, 2, 1}));

    const fs::path dir = freshDir();
    flitool::FlcEncoder encoder(30, 20);
    for (int seed = 0; seed < 5; ++seed)
        encoder.addFrame(smoothPicture(30, 20, seed));
    writeBytes(dir / "a.flc", encoder.finish(55));
    const ToolRun r =
        flitool("export " + q(dir / "a.flc") + " --gif " + q(dir / "a.gif") + " --scale 2");
    ASSERT_EQ(r.status, 0) << r.output;
    flitool::GifFile gif;
    std::string error;
    ASSERT_TRUE(flitool::parseGif(readBytes(dir / "a.gif"), gif, error)) << error;
    EXPECT_EQ(gif.width, 60);
    EXPECT_EQ(gif.height, 40);
    ASSERT_EQ(gif.images.size(), 5u);
    int total = 0;
    for (const flitool::GifImage& image : gif.images)
        total += image.delayCs;
    // Five delays of 5.5 rounded up one by one would add up to 30 instead.
    EXPECT_EQ(total, 28);  // 5 x 55 ms = 27.5 cs
}

}  // namespace

namespace {

// A FLC input is read as long as it was when it was opened. A file of the
// kernel's reports is regular and has a recorded size of 0, while reading it
// yields bytes, as a file that a writer keeps growing would.
TEST(FlcRead, StopsAtTheSizeTheFileHadWhenOpened) {
    std::string error;
    const auto growing = flitool::readFlcBytes("/proc/self/status", error);
    ASSERT_TRUE(growing) << error;
    EXPECT_TRUE(growing->empty());

    // This test does not call freshDir(), so the run folder may not exist yet when it runs alone.
    fs::create_directories(runDir());
    const fs::path path = runDir() / "read.flc";
    // A default shape has no frames and gives just the 128-byte header. That is enough, since the
    // test compares bytes and does not walk the file.
    const Bytes file = flcFile({});
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const auto read = flitool::readFlcBytes(path.string(), error);
    ASSERT_TRUE(read) << error;
    EXPECT_TRUE(std::ranges::equal(read->span(), file));
    // Made once at the file's size, never grown past it.
    EXPECT_EQ(read->held(), file.size());
}

}  // namespace

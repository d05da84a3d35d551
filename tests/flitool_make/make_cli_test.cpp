// `flitool make` and `flitool export --gif` run as a user runs them.
#include <gtest/gtest.h>

#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/containers/gif/gif_file.h"

namespace {

using flitool::testing::Bytes;
using flitool::testing::Picture;
using flitool::testing::quoted;
using flitool::testing::samePicture;

// Saves picture n as in-n.png, counting from 0, and returns the paths in the order of the
// pictures. The strayFiles lists in the tests spell these names out, so the two must change
// together.
std::vector<std::filesystem::path> writePngs(const std::filesystem::path& dir,
                                             const std::vector<Picture>& pictures) {
    std::vector<std::filesystem::path> paths;
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        paths.push_back(dir / ("in-" + std::to_string(n) + ".png"));
        flitool::testing::writeBytes(paths.back(), flitool::testing::pngOf(pictures[n]));
    }
    return paths;
}

// Puts a space before each path, so the result can follow an option's value directly; an empty
// list gives an empty string. The paths are quoted because a shell reads the command line.
std::string joined(const std::vector<std::filesystem::path>& paths) {
    std::string out;
    for (const auto& p : paths) {
        out += ' ';
        out += quoted(p);
    }
    return out;
}

// Every entry of the folder other than the ones named.
std::vector<std::string> strayFiles(const std::filesystem::path& dir,
                                    std::vector<std::string> expected) {
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The search runs one way: an expected name with no file behind it goes unnoticed, so a
        // test that needs a file to exist has to check that itself.
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            stray.push_back(name);
    }
    return stray;
}

// Makes a FLI from five pictures that change in different ways, plays it back and compares pixels
// and palettes exactly. A second run without --speed must give the same bytes but for the speed
// field.
TEST(MakeCli, PngSeriesPlaysBackAsItsPicturesAndPalettes) {
    const auto dir = flitool::testing::freshDir();
    Picture touched = flitool::testing::smoothPicture(0);
    // Pixel 640 is the first of the third row in a picture 320 wide, so the second frame differs
    // from the first by no more than one pixel.
    touched.pixels[640] = 1;
    Picture recoloured = touched;
    // Offset 30 is the red level of entry 10, and 63 is the top of the 6-bit range. The pixels
    // stay as in touched, so an encoder that compared pixels alone would lose this change.
    recoloured.palette[30] = 63;
    // The repeated picture must still take a frame of its own, or the pictures after it would play
    // at the wrong index.
    const std::vector<Picture> series = {flitool::testing::smoothPicture(0), touched, touched,
                                         recoloured, flitool::testing::noisePicture(2)};
    const auto inputs = writePngs(dir, series);
    const auto out = dir / "out.fli";
    const flitool::testing::ToolRun run =
        flitool::testing::flitool("make -o " + quoted(out) + " --speed 9" + joined(inputs));
    ASSERT_EQ(run.status, 0) << run.output;
    const flitool::testing::Played played =
        flitool::testing::play(flitool::testing::readBytes(out));
    EXPECT_EQ(played.speed, 9);
    // Five inputs play as six pictures: the last is the closing frame, which leads back to the
    // first picture so that the animation can loop.
    ASSERT_EQ(played.pictures.size(), series.size() + 1);
    for (std::size_t n = 0; n < series.size(); ++n)
        EXPECT_TRUE(samePicture(played.pictures[n], series[n])) << "frame " << n + 1;
    EXPECT_TRUE(samePicture(played.pictures.back(), series.front()));
    EXPECT_EQ(
        strayFiles(dir, {"out.fli", "in-0.png", "in-1.png", "in-2.png", "in-3.png", "in-4.png"}),
        std::vector<std::string>{});

    // The same inputs, the same bytes; speed 5 unless told otherwise.
    const auto again = dir / "again.fli";
    // Here the options come after the inputs, in the first run before them; both orders must work.
    ASSERT_EQ(flitool::testing::flitool("make" + joined(inputs) + " -o " + quoted(again)).status,
              0);
    Bytes first = flitool::testing::readBytes(out), second = flitool::testing::readBytes(again);
    EXPECT_EQ(flitool::testing::word(second, 16), 5u);
    // Both speeds, 9 and 5, fit in the low byte, so copying this one byte makes the 16-bit field
    // equal. A speed over 255 would need byte 17 as well.
    first[16] = second[16];
    EXPECT_EQ(first, second);
}

TEST(MakeCli, AcceptsLowBitDepthsGreyAndFewColouredTruecolour) {
    const auto dir = flitool::testing::freshDir();
    Bytes samples(64000);
    // Runs of seven pixels take 0, 1, 2 and 3 in turn: pixel 6 is 0, pixel 7 is 1, pixel 28 is 0
    // again. The values first appear in rising order, which the truecolour check relies on.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>((i / 7) % 4);
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    Bytes rgb(3 * 64000);
    for (std::size_t i = 0; i < 64000; ++i) {
        const std::uint8_t* e = palette.data() + 3 * samples[i];
        std::copy(e, e + 3, rgb.begin() + 3 * i);
    }
    // Entry 3 of the table is white, hence 63. In 2-bit grey, 3 is the highest sample and so white
    // too. In 8-bit grey it is 3 of 255: 3 * 63 / 255 = 0.74, which rounds to 1, where dropping
    // the two low bits would give 0.
    const struct {
        const char* name;
        Bytes png;
        std::uint8_t greyOfIndex3;  // level of entry 3
    } cases[] = {
        {"palette2",
         flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_PALETTE, 2, samples, palette), 63},
        {"palette4",
         flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_PALETTE, 4, samples, palette), 63},
        {"grey2", flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_GRAY, 2, samples), 63},
        {"grey8", flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_GRAY, 8, samples), 1},
        {"rgb", flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, rgb), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = dir / (std::string(c.name) + ".png");
        const auto out = dir / (std::string(c.name) + ".fli");
        flitool::testing::writeBytes(in, c.png);
        const flitool::testing::ToolRun run =
            flitool::testing::flitool("make -o " + quoted(out) + " " + quoted(in));
        ASSERT_EQ(run.status, 0) << run.output;
        const flitool::testing::Played played =
            flitool::testing::play(flitool::testing::readBytes(out));
        ASSERT_FALSE(played.pictures.empty());
        const Picture& p = played.pictures[0];
        if (std::string(c.name) == "rgb") {
            // Colours in order of their first pixel take indices 0, 1, 2, 3.
            for (std::size_t i = 0; i < 64000; ++i)
                ASSERT_EQ(p.pixels[i], samples[i]) << i;
            EXPECT_EQ(p.palette[3 * 3 + 1], 63);
            continue;
        }
        // Packed samples must be widened to one byte a pixel with their values kept, not scaled up
        // to the 8-bit range.
        EXPECT_EQ(p.pixels, samples);
        EXPECT_EQ(p.palette[3 * 3 + 1], c.greyOfIndex3);
    }
}

// Status 1 stands for a file that fails, with its name in the message, status 0 for inputs that
// can be converted, and status 2 for a wrong command line.
TEST(MakeCli, BadInputsNameTheFileFailAndLeaveNothing) {
    const auto dir = flitool::testing::freshDir();
    const auto good = writePngs(dir, {flitool::testing::smoothPicture(0)})[0];
    flitool::testing::writeBytes(
        dir / "small.png",
        flitool::testing::pngBytes(100, 100, PNG_COLOR_TYPE_GRAY, 8, Bytes(10000)));
    // Red steps within each run of 64 pixels and green from run to run, which gives 64 * 64 = 4096
    // colours against the 256 a palette holds.
    Bytes rich(3 * 64000);
    for (std::size_t i = 0; i < 64000; ++i) {
        rich[3 * i] = static_cast<std::uint8_t>(4 * (i % 64));
        rich[3 * i + 1] = static_cast<std::uint8_t>(4 * ((i / 64) % 64));
    }
    flitool::testing::writeBytes(dir / "rich.png",
                                 flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, rich));
    Bytes broken = flitool::testing::readBytes(good);
    // Half a PNG keeps its signature, so it is recognised by its first bytes and fails in
    // decoding. Hence its message differs from that of notes.txt, which matches no known format.
    broken.resize(broken.size() / 2);
    flitool::testing::writeBytes(dir / "broken.png", broken);
    flitool::testing::writeBytes(dir / "notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    flitool::GifWriter gifWriter(320, 200, Bytes(6, 0), -1);
    flitool::GifImage image;
    image.width = 1;
    image.height = 1;
    image.indices = {0};
    gifWriter.addImage(image);
    flitool::testing::writeBytes(dir / "anim.gif", gifWriter.finish());
    // Stands for the output of an earlier run. A run that fails must leave these bytes as they
    // are, so the old file may not be truncated before the new one is sure.
    flitool::testing::writeBytes(dir / "out.fli", Bytes{'o', 'l', 'd'});

    const struct {
        std::string inputs;
        std::string named;
        std::string says;
    } cases[] = {
        {quoted(dir / "broken.png"), "broken.png", "not a readable PNG"},
        {quoted(dir / "missing.png"), "missing.png", "cannot be read"},
        {quoted(dir / "notes.txt"), "notes.txt", "not a PNG, GIF or JPEG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs);
        const flitool::testing::ToolRun run =
            flitool::testing::flitool("make -o " + quoted(dir / "out.fli") + " " + c.inputs);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.named + ": "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(flitool::testing::readBytes(dir / "out.fli"), (Bytes{'o', 'l', 'd'}));
    }
    EXPECT_EQ(strayFiles(dir, {"in-0.png", "small.png", "rich.png", "broken.png", "notes.txt",
                               "anim.gif", "out.fli"}),
              std::vector<std::string>{});

    const flitool::testing::ToolRun noFolder = flitool::testing::flitool(
        "make -o " + quoted(dir / "no" / "such" / "out.fli") + " " + quoted(good));
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.output.find("out.fli: cannot be written"), std::string::npos)
        << noFolder.output;

    // Pictures of another size, of more than 256 colours and a GIF beside
    // other inputs are taken now: the size fitted, the colours quantized.
    for (const std::string& inputs :
         {quoted(dir / "small.png"), quoted(good) + " " + quoted(dir / "small.png"),
          quoted(dir / "rich.png"), quoted(good) + " " + quoted(dir / "anim.gif")}) {
        SCOPED_TRACE(inputs);
        const flitool::testing::ToolRun run =
            flitool::testing::flitool("make -o " + quoted(dir / "taken.fli") + " " + inputs);
        EXPECT_EQ(run.status, 0) << run.output;
    }
    std::filesystem::remove(dir / "taken.fli");

    // In turn: nothing given, no input, no output, a speed below the range, one above it, and an
    // unknown option. --speed refuses 40000, being over 32767, whereas --delay-ms takes the
    // longest wait and warns.
    for (const std::string args :
         {"make", "make -o x.fli", "make in.png", "make -o x.fli --speed -1 in.png",
          "make -o x.fli --speed 40000 in.png", "make --frobnicate -o x.fli in.png"})
        EXPECT_EQ(flitool::testing::flitool(args).status, 2) << args;
    EXPECT_EQ(flitool::testing::flitool("make --help").status, 0);
}

// A list of more pictures than the format holds frames is refused from its
// count, before any picture is read: --verbose names no picture read.
TEST(MakeCli, AListOfTooManyPicturesIsRefusedBeforeAnyIsRead) {
    const auto dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(dir / "a.png",
                                 flitool::testing::pngOf(flitool::testing::smoothPicture(0)));
    // Each list is one picture over its limit, the smallest count that must be refused.
    const struct {
        const char* out;
        int pictures;
        const char* says;
    } cases[] = {
        {"out.fli", 32768, "flitool make: a.png: makes more than 32767 frames\n"},
        {"out.flc", 65536, "flitool make: a.png: makes more than 65535 frames\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // The names come from the shell, one word each: the whole list is
        // longer than one command's word may be.
        const flitool::testing::ToolRun run = flitool::testing::shell(
            "cd " + quoted(dir) + " && " + std::string(FLITOOL_BINARY) + " --verbose make -o " +
            c.out + " $(yes a.png | head -n " + std::to_string(c.pictures) + ") 2>&1");
        // The text below is compared whole, and it is shorter than the 200 characters kept, so any
        // further line from --verbose, before or after it, fails the test.
        EXPECT_EQ(run.status, 1);
        // Cut short, so that a failure does not print a line a picture.
        EXPECT_EQ(run.output.substr(0, 200), c.says);
        EXPECT_FALSE(std::filesystem::exists(dir / c.out));
    }
}

// A delay longer than the speed field holds is taken at its longest, and
// said; one that rounds to the longest is not.
TEST(MakeCli, ADelayBeyondTheLongestTickCountIsSaid) {
    const auto dir = flitool::testing::freshDir();
    const auto inputs = writePngs(dir, {flitool::testing::smoothPicture(0)});
    // At about 14.2 ms a tick, 70 ms is 4.9 ticks and rounds to 5. The longest wait is 465808 ms,
    // and half a tick more is about 7.1 ms: 465815 still rounds to 32767, while 465816 is the
    // first to reach 32768.
    const struct {
        long ms;
        int speed;
        bool warned;
    } cases[] = {
        {70, 5, false},
        {465815, 32767, false},
        {465816, 32767, true},
        {1000000, 32767, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        const flitool::testing::ToolRun run =
            flitool::testing::flitool("make -o " + quoted(dir / "out.fli") + " --delay-ms " +
                                      std::to_string(c.ms) + joined(inputs));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(flitool::testing::play(flitool::testing::readBytes(dir / "out.fli")).speed,
                  c.speed);
        // Compared with a flag rather than just searched for, so a warning where none is due fails
        // as surely as a missing one.
        EXPECT_EQ(run.output.find("warning: --delay-ms " + std::to_string(c.ms) +
                                  " is longer than a FLI frame can wait; it waits the longest, "
                                  "32767 ticks (465808 ms)") != std::string::npos,
                  c.warned)
            << run.output;
    }
}

TEST(MakeCli, GifInputTakesItsSpeedFromTheDelays) {
    const auto dir = flitool::testing::freshDir();
    // Black, red, blue and green, in that order; the images below are flat fills of entries 1, 2
    // and 3.
    const Bytes table = {0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0};
    flitool::GifWriter w(320, 200, table, 0);
    for (int n = 0; n < 3; ++n) {
        flitool::GifImage image;
        image.width = 320;
        image.height = 200;
        image.indices.assign(64000, static_cast<std::uint8_t>(n + 1));
        image.delayCs = 10;
        w.addImage(image);
    }
    flitool::testing::writeBytes(dir / "in.gif", w.finish());
    const flitool::testing::ToolRun run = flitool::testing::flitool(
        "make -o " + quoted(dir / "out.fli") + " " + quoted(dir / "in.gif"));
    ASSERT_EQ(run.status, 0) << run.output;
    const flitool::testing::Played played =
        flitool::testing::play(flitool::testing::readBytes(dir / "out.fli"));
    // 10 cs at 70.344 ticks a second: 7 ticks.
    EXPECT_EQ(played.speed, 7);
    ASSERT_EQ(played.frameCount, 3);
    // The third image is flat, so one pixel can speak for it. Index 3 with full green shows that
    // the indices and the colour table of the GIF came through together.
    EXPECT_EQ(played.pictures[2].pixels[123], 3);
    EXPECT_EQ(played.pictures[2].palette[3 * 3 + 1], 63);
}

// Goes the other way, from FLI to GIF, and reads the result with the GIF parser. Doubling turns
// the width of 320 into 640, and two pictures must give two images, with no third for a return to
// the start.
TEST(MakeCli, ExportGifThroughTheBinary) {
    const auto dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(
        dir / "in.fli",
        flitool::testing::encode(
            {flitool::testing::smoothPicture(0), flitool::testing::smoothPicture(3)}, 4));
    const flitool::testing::ToolRun run = flitool::testing::flitool(
        "export " + quoted(dir / "in.fli") + " --gif " + quoted(dir / "out.gif") + " --scale 2");
    ASSERT_EQ(run.status, 0) << run.output;
    flitool::GifFile gif;
    std::string error;
    ASSERT_TRUE(flitool::parseGif(flitool::testing::readBytes(dir / "out.gif"), gif, error))
        << error;
    EXPECT_EQ(gif.width, 640);
    EXPECT_EQ(gif.images.size(), 2u);
    EXPECT_EQ(strayFiles(dir, {"in.fli", "out.gif"}), std::vector<std::string>{});

    // An input that does not exist must be named in the message and must not leave an empty GIF
    // behind.
    const flitool::testing::ToolRun missing = flitool::testing::flitool(
        "export " + quoted(dir / "none.fli") + " --gif " + quoted(dir / "x.gif"));
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("none.fli"), std::string::npos) << missing.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.gif"));
}

}  // namespace

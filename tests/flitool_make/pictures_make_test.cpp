// `flitool make` from pictures that need quantizing or fitting: truecolour,
// grey with alpha, JPEG, GIF sequences and a PNG stream on standard input.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "tests/flitool_model/test_pictures.h"
#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/commands/make_pictures.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/pictures/png_stream.h"

namespace {

using flitool::testing::Bytes;
using flitool::testing::quoted;

// A smooth truecolour picture of far more than 256 colours.
Bytes gradientRgb(int width, int height, int phase = 0) {
    // Three bytes a pixel, row after row with no padding, which is how pngBytes and makeJpeg are
    // handed the samples in these tests.
    Bytes rgb(static_cast<std::size_t>(3 * width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
            // Dividing by the last column makes red run from 0 to exactly 255: column 160 of 320
            // gives 255 * 160 / 319 = 127. Both sides must be at least 2, or the division here or
            // in the next line is by zero.
            p[0] = static_cast<std::uint8_t>(255 * x / (width - 1));
            p[1] = static_cast<std::uint8_t>(255 * y / (height - 1));
            // Blue rises along the diagonal and drops from 255 to 0 where the sum passes a
            // multiple of 256. The phase moves that edge and leaves red and green alone, so two
            // phases give related but different pictures.
            p[2] = static_cast<std::uint8_t>((x + y + phase) % 256);
        }
    return rgb;
}

// The played FLI frame at 8-bit levels against a 320x200 RGB source.
double psnr(const flitool::Picture& frame, const Bytes& rgb) {
    double sum = 0;
    // The frame sets the range of the loop, so rgb must hold at least three bytes for each of its
    // pixels.
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            // The palette holds 6-bit levels, and the source has 8-bit samples; the level is
            // widened first so that both are on one scale.
            const double shown =
                cinaro::expandDacLevel(frame.palette[3 * std::size_t{frame.pixels[i]} + c]);
            const double d = shown - rgb[3 * i + static_cast<std::size_t>(c)];
            sum += d * d;
        }
    const double mse = sum / (3.0 * static_cast<double>(frame.pixels.size()));
    // An exact match has no error to divide by, so it gets 99, above any floor used here.
    // Otherwise a higher value is closer: a mean square error of 163, about 12.8 levels a channel,
    // gives 26 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::array<int, 3> shownAt(const flitool::Picture& frame, int x, int y) {
    // The row length is fixed at 320, so this suits FLI frames and not a FLC of another width.
    // Point (10, 10) is pixel 3210, and its index times three is where its colour starts in the
    // palette.
    const std::size_t entry = 3 * std::size_t{frame.pixels[static_cast<std::size_t>(y * 320 + x)]};
    return {cinaro::expandDacLevel(frame.palette[entry]),
            cinaro::expandDacLevel(frame.palette[entry + 1]),
            cinaro::expandDacLevel(frame.palette[entry + 2])};
}

flitool::testing::Played makeAndPlay(const std::filesystem::path& out, const std::string& args) {
    const flitool::testing::ToolRun run =
        flitool::testing::flitool("make -o " + quoted(out) + " " + args);
    // A fatal assertion cannot be used in a function that returns a value. A failed run is
    // recorded here and gives an empty result, so callers assert the frame count before they index
    // the pictures.
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0)
        return {};
    return flitool::testing::play(flitool::testing::readBytes(out));
}

}  // namespace

// Truecolour pictures, as files, as a JPEG and as a PNG stream on standard
// input, come out close to their source, with or without dithering and
// with one palette or one per frame.
TEST(MakePictures, TruecolourInputsComeOutCloseToTheirSource) {
    const auto dir = flitool::testing::freshDir();
    const Bytes first = gradientRgb(320, 200);
    const Bytes second = gradientRgb(320, 200, 100);
    flitool::testing::writeBytes(
        dir / "a.png", flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, first));
    flitool::testing::writeBytes(
        dir / "b.png", flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, second));
    flitool::testing::writeBytes(dir / "a.jpg", flitool::testing::makeJpeg(320, 200, 3, first));
    const std::string both = quoted(dir / "a.png") + " " + quoted(dir / "b.png");
    // A floor of 26 dB allows a typical error of about 12.8 levels in 255, and 25 dB about 14.3.
    // Speed 5 is what still pictures get when none is given; the stream case asks for 3 to show
    // that options work beside standard input. The name also becomes the name of the output file.
    const struct {
        const char* name;
        std::string args;
        double floorDb;
        int speed;
    } cases[] = {
        {"dithered", "--dither " + both, 26, 5},
        {"plain", "--no-dither " + both, 26, 5},
        {"per-frame", "--palette per-frame " + both, 26, 5},
        // JPEG's own loss comes on top.
        {"jpeg", quoted(dir / "a.jpg") + " " + quoted(dir / "b.png"), 25, 5},
        {"stream", "--speed 3 - < " + quoted(dir / "stream"), 26, 3},
    };
    // Two whole PNG files end to end with nothing between them. The reader has to find where the
    // first one ends to get two frames out of it.
    Bytes stream = flitool::testing::readBytes(dir / "a.png");
    const Bytes b = flitool::testing::readBytes(dir / "b.png");
    stream.insert(stream.end(), b.begin(), b.end());
    flitool::testing::writeBytes(dir / "stream", stream);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto played = makeAndPlay(dir / (std::string(c.name) + ".fli"), c.args);
        ASSERT_EQ(played.frameCount, 2);
        EXPECT_EQ(played.speed, c.speed);
        EXPECT_GE(psnr(played.pictures[0], first), c.floorDb);
        EXPECT_GE(psnr(played.pictures[1], second), c.floorDb);
    }
    // The choices reach the quantizer.
    const Bytes dithered = flitool::testing::readBytes(dir / "dithered.fli");
    // The floors alone would pass even if an option were ignored, since each of these files meets
    // the same one. Different bytes show that the option had an effect.
    EXPECT_NE(dithered, flitool::testing::readBytes(dir / "plain.fli"));
    EXPECT_NE(dithered, flitool::testing::readBytes(dir / "per-frame.fli"));
}

// Four flat quarters: a picture of four colours.
Bytes quartersRgb(std::uint8_t level) {
    Bytes rgb(3 * 64000);
    for (std::size_t i = 0; i < 64000; ++i) {
        // The remainder gives the column and the quotient the row: pixel 32160 is column 160 of
        // row 100, the first one of the lower right quarter.
        const bool right = i % 320 >= 160;
        const bool low = i / 320 >= 100;
        rgb[3 * i] = right ? level : 0;
        rgb[3 * i + 1] = low ? level : 0;
        // Blue is the same all over one picture but depends on the level: 215 for level 40 and 55
        // for level 200. Pictures of these two levels therefore share no colour and have eight
        // between them.
        rgb[3 * i + 2] = static_cast<std::uint8_t>(255 - level);
    }
    return rgb;
}

// Pictures on standard input, read once but needed again for one palette,
// make the same file as the same pictures named as files: alone, after a
// file, and where the first reading ends inside the stream (a few colours,
// then a truecolour picture) and the next picks the stream up again.
// Pictures held between the palette's reading and the frames' make the same
// file as pictures read again, from files and from a stream kept on disk.
TEST(MakePictures, PicturesHeldOrReadAgainMakeTheSameFile) {
    const auto dir = flitool::testing::freshDir();
    // The picture of few colours comes first, so the need to quantize appears when part of the
    // input has already been read.
    const std::pair<const char*, Bytes> pictures[] = {
        {"few.png", quartersRgb(40)},
        {"true1.png", gradientRgb(320, 200)},
        {"true2.png", gradientRgb(320, 200, 77)},
    };
    Bytes stream;
    std::vector<std::string> named;
    for (const auto& [name, rgb] : pictures) {
        const Bytes png = flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, rgb);
        flitool::testing::writeBytes(dir / name, png);
        stream.insert(stream.end(), png.begin(), png.end());
        // Left unquoted, unlike the arguments elsewhere, because these go straight to
        // makeFromPictures and no shell sees them.
        named.push_back((dir / name).string());
    }
    flitool::testing::writeBytes(dir / "stream", stream);
    // Runs the maker inside the test process, where the limit on held bytes can be set directly,
    // and returns the bytes of the file. Each call overwrites the last output, so results are
    // compared as bytes in memory.
    const auto make = [&](const std::vector<std::string>& inputs, bool flc, std::size_t kept) {
        flitool::PictureMakeOptions options;
        options.flc = flc;
        options.keptBytes = kept;
        const auto out = dir / (flc ? "out.flc" : "out.fli");
        // A stream is read from standard input, which the file stands in for.
        const int saved = ::dup(STDIN_FILENO);
        // Opened afresh for each call, so that reading starts at byte 0; a descriptor kept from
        // the last call would already stand at the end. The saved descriptor is put back before
        // anything is checked, so the test process keeps its own standard input.
        const int in = ::open((dir / "stream").c_str(), O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::close(in);
        const int status = flitool::makeFromPictures(out.string(), inputs, options);
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        EXPECT_EQ(status, 0);
        return flitool::testing::readBytes(out);
    };
    for (const bool flc : {false, true})
        for (const auto& inputs : {named, std::vector<std::string>{"-"}}) {
            SCOPED_TRACE(std::string(flc ? "flc " : "fli ") + inputs.front());
            // 256 MB is far more than the three pictures need, at 192000 bytes of RGB each, so all
            // can be held. With 0 none can, and the second pass has to read them again.
            const Bytes held = make(inputs, flc, std::size_t{256} << 20);
            const Bytes readAgain = make(inputs, flc, 0);
            // Two outputs that could not be read would compare equal, so an empty one has to stop
            // the test first.
            ASSERT_FALSE(held.empty());
            EXPECT_EQ(held, readAgain);
        }
}

// Runs the tool twice for each case and format, once with the pictures named and once with the
// same PNG bytes on standard input, and expects identical files.
TEST(MakePictures, AStreamMakesTheSameFileAsItsPicturesNamed) {
    const auto dir = flitool::testing::freshDir();
    const std::pair<const char*, Bytes> pictures[] = {
        {"few1.png", quartersRgb(40)},
        {"few2.png", quartersRgb(200)},
        {"true1.png", gradientRgb(320, 200)},
        {"true2.png", gradientRgb(320, 200, 77)},
    };
    for (const auto& [name, rgb] : pictures)
        flitool::testing::writeBytes(
            dir / name, flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, rgb));
    // The streams for all the cases are built before the first case runs, so each needs a file of
    // its own; under a single name the last would replace the others.
    int streams = 0;
    const auto streamOf = [&](std::initializer_list<const char*> names) {
        const std::string path = (dir / "stream").string() + std::to_string(++streams);
        Bytes stream;
        for (const char* name : names) {
            const Bytes png = flitool::testing::readBytes(dir / name);
            stream.insert(stream.end(), png.begin(), png.end());
        }
        flitool::testing::writeBytes(path, stream);
        return quoted(std::filesystem::path(path));
    };
    // Each name brings its leading space, so the result can be joined to the options, even empty
    // ones, without a separator.
    const auto named = [&](std::initializer_list<const char*> names) {
        std::string args;
        for (const char* name : names)
            args += " " + quoted(dir / name);
        return args;
    };
    // The first case has eight colours in all and fits a palette as it is. In the second, the
    // first two pictures would fit too and the third forces quantizing. The third case puts a file
    // before the stream, so the order across both kinds of input counts. The last gives each frame
    // a palette of its own, with no palette shared between pictures.
    const struct {
        const char* name;
        std::string options;
        std::string files;
        std::string streamed;
    } cases[] = {
        {"exact", "", named({"few1.png", "few2.png"}), "- < " + streamOf({"few1.png", "few2.png"})},
        {"quantized", "--dither", named({"few1.png", "few2.png", "true1.png", "true2.png"}),
         "- < " + streamOf({"few1.png", "few2.png", "true1.png", "true2.png"})},
        {"after a file", "", named({"true1.png", "few1.png", "true2.png"}),
         quoted(dir / "true1.png") + " - < " + streamOf({"few1.png", "true2.png"})},
        {"per-frame", "--palette per-frame", named({"few1.png", "true1.png", "true2.png"}),
         "- < " + streamOf({"few1.png", "true1.png", "true2.png"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* format : {"fli", "flc"}) {
            // Black is also the background used when none is given, as the alpha test below shows,
            // and these pictures are opaque and already 320x200. The option can therefore change
            // the path taken but not the picture.
            const auto fromFiles = dir / (std::string("files.") + format);
            const auto fromStream = dir / (std::string("stream.") + format);
            // --background keeps files that the exact path would take on this one.
            const auto files = flitool::testing::flitool(
                "make -o " + quoted(fromFiles) + " --background '#000000' " + c.options + c.files);
            ASSERT_EQ(files.status, 0) << files.output;
            const auto streamed = flitool::testing::flitool("make -o " + quoted(fromStream) + " " +
                                                            c.options + " " + c.streamed);
            ASSERT_EQ(streamed.status, 0) << streamed.output;
            EXPECT_EQ(flitool::testing::readBytes(fromFiles),
                      flitool::testing::readBytes(fromStream))
                << format;
        }
    }
    // Where the stream cannot be kept, nothing is made.
    const auto out = dir / "kept.fli";
    // The variable is set for this one command, to a folder that is never created. The shell
    // helper is used because the assignment has to stand before the name of the binary.
    const auto refused = flitool::testing::shell(
        "TMPDIR=" + quoted(dir / "absent") + " " + FLITOOL_BINARY + " make -o " + quoted(out) +
        " - < " + streamOf({"few1.png", "few2.png"}) + " 2>&1");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("cannot be kept in " + (dir / "absent").string()),
              std::string::npos)
        << refused.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A picture of another size fills a FLI's 320x200 as shown at 4:3; other
// shapes are letterboxed in the background colour.
TEST(MakePictures, OtherSizesAreFittedForFliAt4By3) {
    const auto dir = flitool::testing::freshDir();
    // Left half red, right half blue.
    auto halves = [](int width, int height) {
        Bytes rgb(static_cast<std::size_t>(3 * width * height));
        // The buffer starts as black, and each pixel gets one channel at full level: red where its
        // column is below half the width, blue from there on. At 640 wide, column 319 is red and
        // 320 is blue.
        for (std::size_t i = 0; i < rgb.size() / 3; ++i)
            rgb[3 * i +
                (static_cast<int>(i % static_cast<std::size_t>(width)) < width / 2 ? 0 : 2)] = 255;
        return flitool::testing::pngBytes(width, height, PNG_COLOR_TYPE_RGB, 8, rgb);
    };
    flitool::testing::writeBytes(dir / "vga.png", halves(640, 480));
    flitool::testing::writeBytes(dir / "wide.png", halves(640, 400));
    const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};

    const auto vga = makeAndPlay(dir / "vga.fli", quoted(dir / "vga.png"));
    ASSERT_EQ(vga.frameCount, 1);
    // Rows 0 and 199 show that there are no bars, and columns 159 and 160 that the edge between
    // the halves lands in the middle. The colours must match exactly, so no mixing of red and blue
    // may show at the edge.
    for (int y : {0, 100, 199}) {
        EXPECT_EQ(shownAt(vga.pictures[0], 0, y), red) << y;
        EXPECT_EQ(shownAt(vga.pictures[0], 159, y), red) << y;
        EXPECT_EQ(shownAt(vga.pictures[0], 160, y), blue) << y;
        EXPECT_EQ(shownAt(vga.pictures[0], 319, y), blue) << y;
    }

    // 16:10 in a 4:3 frame: bars above and below, the picture 1000/6 lines
    // tall (a line is 6 units high, the frame 1600 units wide).
    const auto wide =
        makeAndPlay(dir / "wide.fli", "--background '#00ff00' " + quoted(dir / "wide.png"));
    ASSERT_EQ(wide.frameCount, 1);
    EXPECT_EQ(shownAt(wide.pictures[0], 0, 0), green);
    EXPECT_EQ(shownAt(wide.pictures[0], 319, 199), green);
    EXPECT_EQ(shownAt(wide.pictures[0], 0, 100), red);
    EXPECT_EQ(shownAt(wide.pictures[0], 319, 100), blue);
    // Counts the red rows in the first column. 1000 / 6 is 166.7, so 167 with one row of slack,
    // which leaves room for rounding and for an edge row mixed with the green bar.
    int pictureLines = 0;
    for (int y = 0; y < 200; ++y)
        pictureLines += shownAt(wide.pictures[0], 0, y) == red;
    EXPECT_NEAR(pictureLines, 167, 1);

    // A FLC keeps the size unless told to fit.
    const flitool::testing::ToolRun flc = flitool::testing::flitool(
        "make -o " + quoted(dir / "vga.flc") + " " + quoted(dir / "vga.png"));
    EXPECT_EQ(flc.status, 0) << flc.output;
    EXPECT_NE(flc.output.find("640x480"), std::string::npos) << flc.output;
    // The two inputs differ in height, 480 and 400, and both must be brought to the one size that
    // the file can have.
    const flitool::testing::ToolRun fitted =
        flitool::testing::flitool("make --fit 320x240 -o " + quoted(dir / "fit.flc") + " " +
                                  quoted(dir / "vga.png") + " " + quoted(dir / "wide.png"));
    EXPECT_EQ(fitted.status, 0) << fitted.output;
    EXPECT_NE(fitted.output.find("2 frames of 320x240"), std::string::npos) << fitted.output;
}

// Grey with alpha is composed over the background; its few colours stay
// exact.
TEST(MakePictures, AlphaIsComposedOverTheBackground) {
    const auto dir = flitool::testing::freshDir();
    Bytes greyAlpha(2 * 64000);
    for (std::size_t i = 0; i < 64000; ++i) {
        greyAlpha[2 * i] = 128;
        // The grey is 128 everywhere; the left half is opaque and the right half fully
        // transparent, so its grey must not show at all.
        greyAlpha[2 * i + 1] = (i % 320) < 160 ? 255 : 0;
    }
    flitool::testing::writeBytes(
        dir / "ga.png",
        flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha));
    const struct {
        std::string options;
        std::array<int, 3> under;
    } cases[] = {
        {"", {0, 0, 0}},
        {"--background '#ff0000'", {255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // The same output name serves both cases, so the second run replaces the file of the
        // first.
        const auto played = makeAndPlay(dir / "ga.fli", c.options + " " + quoted(dir / "ga.png"));
        ASSERT_EQ(played.frameCount, 1);
        // 128 is kept at its nearest 6-bit level.
        EXPECT_EQ(shownAt(played.pictures[0], 10, 10), (std::array<int, 3>{130, 130, 130}));
        EXPECT_EQ(shownAt(played.pictures[0], 300, 10), c.under);
    }
}

// Single-frame GIFs one after another make one frame each; with one table
// for all of them the indices are the GIFs' own.
TEST(MakePictures, AGifSequenceKeepsItsIndices) {
    // Writes three GIFs with the same table of black, red, green and blue, each filled with its
    // own entry, and makes one FLI of them.
    const auto dir = flitool::testing::freshDir();
    const Bytes table = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    std::string inputs;
    for (std::uint8_t n = 1; n <= 3; ++n) {
        flitool::GifWriter writer(320, 200, table, -1);
        flitool::GifImage image;
        image.width = 320;
        image.height = 200;
        image.delayCs = 10;
        image.indices.assign(64000, n);
        // One black pixel gives each picture two colours. If the indices were dealt out again for
        // each picture, the fill would be 1 in all three, and the check on pixel 1 would catch it.
        image.indices[0] = 0;
        writer.addImage(image);
        const auto path = dir / ("g" + std::to_string(n) + ".gif");
        flitool::testing::writeBytes(path, writer.finish());
        inputs += " " + quoted(path);
    }
    const auto played = makeAndPlay(dir / "g.fli", inputs);
    ASSERT_EQ(played.frameCount, 3);
    // 10 cs is 7 ticks.
    EXPECT_EQ(played.speed, 7);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(played.pictures[static_cast<std::size_t>(n)].pixels[0], 0) << n;
        EXPECT_EQ(played.pictures[static_cast<std::size_t>(n)].pixels[1], n + 1) << n;
        // This is the red level of the entry that fills the frame. Entry 1 is red and gives 63;
        // entries 2 and 3 are green and blue and give 0.
        EXPECT_EQ(played.pictures[static_cast<std::size_t>(n)].palette[3 * (n + 1)],
                  n == 0 ? 63 : 0);
    }
}

// Status 2 is for options that are wrong in themselves or together, status 1 for input that turns
// out to be unusable. In both cases no output file may appear.
TEST(MakePictures, BadPictureOptionsAndInputsAreRefused) {
    const auto dir = flitool::testing::freshDir();
    const auto good = dir / "a.png";
    flitool::testing::writeBytes(
        good, flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, gradientRgb(320, 200)));
    // The closing IEND chunk of a PNG takes 12 bytes, so cutting 20 removes it and eight bytes of
    // the chunk before it.
    Bytes cut = flitool::testing::readBytes(good);
    cut.resize(cut.size() - 20);
    flitool::testing::writeBytes(dir / "cut", cut);
    // The first bytes are those of a JPEG, so the file is taken for one, but the segment they open
    // has a length of 0 where the smallest valid one is 2.
    flitool::testing::writeBytes(dir / "bad.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 1, 2, 3});
    // 0x10 has the right form but no width, and 320 has no height. 640x480 is a proper size,
    // refused because the output is a FLI. /dev/null is an empty stream, which is an error of its
    // own and not a film of no frames.
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--fit 0x10", 2, "--fit takes"},
        {"--fit 320", 2, "--fit takes"},
        {"--fit 640x480", 2, "needs a FLC"},
        {"--background blue", 2, "--background takes"},
        {"--palette two", 2, "--palette takes"},
        {"--dither --no-dither", 2, "cannot both"},
        {"- < " + quoted(dir / "cut"), 1, "standard input"},
        {"- < /dev/null", 1, "holds no PNG"},
        {"- - < " + quoted(good), 2, "only once"},
        {quoted(dir / "bad.jpg"), 1, "bad.jpg: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Cases that expect status 2 also get a good picture, so that a missing input cannot be
        // the reason for the refusal. Those that expect 1 bring their own input and must fail on
        // that alone.
        const flitool::testing::ToolRun run =
            flitool::testing::flitool("make -o " + quoted(dir / "out.fli") + " " + c.args +
                                      (c.status == 2 ? " " + quoted(good) : ""));
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.fli"));
    }
}

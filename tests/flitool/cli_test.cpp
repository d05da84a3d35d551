// Runs the flitool binary itself: dispatch, help, exit statuses, messages.
#include <gtest/gtest.h>

#include "cinaro/fli/fli.h"
#include "tests/fli/frame_builder.h"
#include "tests/flitool_support/flitool_test_util.h"
#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/progress.h"

namespace {

using flitool::testing::flitool;
using flitool::testing::ToolRun;

TEST(Cli, HelpForTheToolAndEachCommand) {
    for (const char* args : {"--help", "info --help", "export --help", "bench --help"}) {
        const ToolRun r = flitool(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_NE(r.output.find("usage: flitool"), std::string::npos) << args;
    }
}

TEST(Cli, ErrorsNameTheFileAndFail) {
    const ToolRun missing = flitool("info /nonexistent/anim.fli");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("/nonexistent/anim.fli: No such file or directory"),
              std::string::npos)
        << missing.output;
    EXPECT_EQ(flitool("info").status, 2);
    EXPECT_EQ(flitool("bench /nonexistent/anim.fli --loops 2").status, 1);
    EXPECT_EQ(flitool("bench x.fli --loops zero").status, 2);
}

TEST(Cli, InfoAndBenchOnAGeneratedFile) {
    const auto dir = flitool::testing::freshDir("files");
    const auto clean = flitool::testing::writeFile(
        dir / "clean.fli",
        cinaro::testing::fliFile(
            1, 3,
            {cinaro::testing::FrameBuilder().chunk(cinaro::FLI_BLACK, {}).build(),
             cinaro::testing::FrameBuilder().build()}));
    const ToolRun info = flitool("info " + clean.string());
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("plays cleanly"), std::string::npos);

    const ToolRun bench = flitool("bench " + clean.string() + " --loops 5");
    EXPECT_EQ(bench.status, 0) << bench.output;
    EXPECT_NE(bench.output.find("2 frames x 5 loops = 10 frames"), std::string::npos)
        << bench.output;
    EXPECT_NE(bench.output.find("frames/s"), std::string::npos);
    EXPECT_NE(bench.output.find("us/frame"), std::string::npos);

    const auto broken = flitool::testing::writeFile(
        dir / "broken.fli",
        cinaro::testing::fliFile(1, 3, {cinaro::testing::FrameBuilder().build()}));
    const ToolRun bad = flitool("info " + broken.string());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(
        bad.output.find(
            "problem: frame 2 at offset 144: the file ends before this frame (the ring frame)"),
        std::string::npos)
        << bad.output;
}

TEST(Cli, VersionComesFromTheProject) {
    const ToolRun r = flitool("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string("flitool ") + FLITOOL_EXPECTED_VERSION + "\n");
}

TEST(Cli, EveryOptionTakesItsValueEitherWay) {
    const auto dir = flitool::testing::freshDir("files");
    const std::string fli = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "in.fli", flitool::testing::encode({flitool::testing::smoothPicture(0),
                                                  flitool::testing::smoothPicture(1)})));
    const std::string png = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "in.png", flitool::testing::pngOf(flitool::testing::smoothPicture(0))));
    const std::string out = flitool::testing::quoted(dir / "out.fli");
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"export " + fli + " " + flitool::testing::quoted(dir / "frames") + " --scale=2", ""},
        {"export " + fli + " --gif=" + flitool::testing::quoted(dir / "out.gif") + " --scale=3",
         ""},
        {"bench " + fli + " --loops=3", "x 3 loops"},
        {"make --output=" + out + " --speed=9 " + png, "at speed 9"},
        {"make -o " + out + " --delay-ms=100 " + png, "at speed 7"},
        {"make -o " + out + " --format=fli " + png, "at speed 5"},
        {"make --output " + out + " --speed 9 --format fli " + png, "at speed 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = flitool(c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "frames" / "frame-0003.png"));
    const flitool::testing::Bytes gif = flitool::testing::readBytes(dir / "out.gif");
    ASSERT_GE(gif.size(), 10u);
    EXPECT_EQ(flitool::testing::word(gif, 6), 960u);
}

TEST(Cli, BadArgumentsAreNamedAndEndWithStatusTwo) {
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"info --bogus", "flitool info: unknown option '--bogus'"},
        {"info x.fli --bogus=3", "flitool info: unknown option '--bogus'"},
        {"export x.fli out --frames 3", "flitool export: unknown option '--frames'"},
        {"bench x.fli -z", "flitool bench: unknown option '-z'"},
        {"make -o x.fli --fast in.png", "flitool make: unknown option '--fast'"},
        {"demo --bogus x.fli", "flitool demo: unknown option '--bogus'"},
        {"convert --bogus a.fli b.flc", "flitool convert: unknown option '--bogus'"},
        {"--bogus", "flitool: unknown option '--bogus'"},
        {"frobnicate", "flitool: unknown command 'frobnicate'"},
        {"info a.fli b.fli", "extra operand 'b.fli'"},
        {"info", "FILE is missing"},
        {"export x.fli", "DIR is missing"},
        {"make in.png", "flitool make: -o OUT is missing"},
        {"convert a.flc", "flitool convert: IN and OUT are needed"},
        {"convert a.flc b.fli c.fli", "flitool convert: extra operand 'c.fli'"},
        {"bench x.fli --loops=0", "--loops takes a whole number from 1 to 1000000000, not '0'"},
        {"export x.fli out --scale", "--scale needs a value"},
        {"make -o x.fli --speed=fast in.png", "--speed takes a whole number from 0 to 32767"},
        {"make -o x.fli --format=gif in.png", "--format takes fli or flc, not 'gif'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = flitool(c.args);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // "--" ends the options: what follows is a file name, however it looks.
    const ToolRun dashed = flitool("info -- --bogus");
    EXPECT_EQ(dashed.status, 1) << dashed.output;
    EXPECT_NE(dashed.output.find("--bogus: No such file or directory"), std::string::npos);
}

TEST(Progress, RewritesOneLineInPlaceAndClearsIt) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    {
        flitool::Progress progress("flitool make", 300, true, out);
        for (std::size_t n = 1; n <= 300; ++n)
            progress.update(n);
        progress.clear();
    }
    std::fclose(out);
    const std::string shown(text, length);
    std::free(text);
    // One rewrite per percent, each from the start of the line, no newline.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 0);
    EXPECT_NE(shown.find("\rflitool make: frame 3 of 300 (1 %)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rflitool make: frame 300 of 300 (100 %)"), std::string::npos);
    EXPECT_EQ(shown.find("frame 4 of 300"), std::string::npos);
    const std::string last = "flitool make: frame 300 of 300 (100 %)";
    // Built by appending, which keeps GCC 12's false -Wrestrict report away.
    std::string cleared = "\r";
    cleared.append(last.size(), ' ');
    cleared += '\r';
    EXPECT_EQ(shown.substr(shown.size() - last.size() - 2), cleared);

    // Not shown for few frames or where standard error is no terminal (here).
    EXPECT_FALSE(flitool::progressShown(flitool::kProgressMinFrames - 1));
    EXPECT_FALSE(flitool::progressShown(1000));
}

}  // namespace

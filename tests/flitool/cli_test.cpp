// Runs the flitool binary itself: dispatch, help, exit statuses, messages.
#include <gtest/gtest.h>

#include "cinaro/fli/fli.h"
#include "tests/fli/frame_builder.h"
#include "tests/flitool/flitool_test_util.h"

namespace {

using flitool_test::flitool;
using flitool_test::ToolRun;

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
    const auto dir = flitool_test::freshDir("files");
    const auto clean = flitool_test::writeFile(
        dir / "clean.fli",
        fli_test::fliFile(1, 3,
                          {fli_test::FrameBuilder().chunk(cinaro::FLI_BLACK, {}).build(),
                           fli_test::FrameBuilder().build()}));
    const ToolRun info = flitool("info " + clean.string());
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("plays cleanly"), std::string::npos);

    const ToolRun bench = flitool("bench " + clean.string() + " --loops 5");
    EXPECT_EQ(bench.status, 0) << bench.output;
    EXPECT_NE(bench.output.find("2 frames x 5 loops = 10 frames"), std::string::npos)
        << bench.output;
    EXPECT_NE(bench.output.find("frames/s"), std::string::npos);
    EXPECT_NE(bench.output.find("us/frame"), std::string::npos);

    const auto broken = flitool_test::writeFile(
        dir / "broken.fli", fli_test::fliFile(1, 3, {fli_test::FrameBuilder().build()}));
    const ToolRun bad = flitool("info " + broken.string());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(
        bad.output.find(
            "problem: frame 2 at offset 144: the file ends before this frame (the ring frame)"),
        std::string::npos)
        << bad.output;
}

}  // namespace

// Standard input and output as '-', pipes and devices, over the commands
// that read one animation or write one: the real binary in a real shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/flitool_support/flitool_test_util.h"
#include "tests/flitool_support/make_test_support.h"

namespace {

namespace fs = std::filesystem;
using flitool::testing::Bytes;
using flitool::testing::quoted;
using flitool::testing::readBytes;
using flitool::testing::shell;
using flitool::testing::ToolRun;

// A folder with a FLI (whose last frame is followed by bytes no frame
// reaches), the FLC converted from it and two PNGs. Commands below run in
// it and name these files as F, C, P1 and P2.
struct Fixture {
    fs::path dir;

    Fixture() : dir(flitool::testing::freshDir("files")) {
        fs::create_directories(dir);
        Bytes fli = flitool::testing::encode(
            {flitool::testing::smoothPicture(0), flitool::testing::smoothPicture(1)});
        fli.resize(fli.size() + 1000, 0x55);
        flitool::testing::writeBytes(dir / "in.fli", fli);
        flitool::testing::writeBytes(dir / "a.png",
                                     flitool::testing::pngOf(flitool::testing::smoothPicture(2)));
        flitool::testing::writeBytes(dir / "b.png",
                                     flitool::testing::pngOf(flitool::testing::smoothPicture(3)));
        EXPECT_EQ(run(tool() + " convert in.fli in.flc").status, 0);
    }

    static std::string tool() { return quoted(FLITOOL_BINARY); }

    // `command` run in the folder, with what it writes on both streams.
    ToolRun run(const std::string& command) const {
        return shell("cd " + quoted(dir) + " && { " + command + "; } 2>&1");
    }
};

// What a command writes to a pipe, to /dev/fd/N or to a regular file behind
// standard output is byte for byte the file it writes by name, and the
// summary line stays out of the data.
TEST(Pipes, AnimationsWrittenToStandardOutputAreTheFilesWrittenByName) {
    const Fixture f;
    const struct {
        const char* name;
        std::string toOutput;  // writes to its standard output
        std::string toFile;    // writes want.*
        const char* want;
    } cases[] = {
        {"make -", "make -o - a.png b.png", "make -o want.fli a.png b.png", "want.fli"},
        {"make - --format flc", "make --format flc -o - a.png b.png",
         "make -o want.flc a.png b.png", "want.flc"},
        {"make /dev/stdout", "make -o /dev/stdout a.png b.png", "make -o want.fli a.png b.png",
         "want.fli"},
        {"convert FLI -", "convert in.fli -", "convert in.fli want.flc", "want.flc"},
        {"convert FLC -", "convert in.flc -", "convert in.flc want.fli", "want.fli"},
        {"convert FLC /dev/fd/3", "convert in.flc /dev/fd/3 3>&1 >/dev/null",
         "convert in.flc want.fli", "want.fli"},
        {"convert FLI - --format flc", "convert in.fli - --format flc", "convert in.fli want.flc",
         "want.flc"},
        {"demo -", "demo -", "demo want.fli", "want.fli"},
        {"export FLI - --format apng", "export in.fli - --format apng", "export in.fli want.apng",
         "want.apng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(f.dir / c.want);
        ASSERT_EQ(f.run(Fixture::tool() + " " + c.toFile).status, 0);
        const Bytes want = readBytes(f.dir / c.want);
        ASSERT_FALSE(want.empty());
        // The tool's own status, not the pipe's last command's.
        const ToolRun piped = f.run("{ " + Fixture::tool() + " " + c.toOutput +
                                    " 2>err; echo $? >status; } | cat >got");
        EXPECT_EQ(piped.status, 0) << piped.output;
        EXPECT_EQ(f.run("cat status err").output.substr(0, 2), "0\n")
            << f.run("cat status err").output;
        EXPECT_EQ(readBytes(f.dir / "got"), want);
        // Standard output a regular file: written through its name.
        if (c.toOutput.find("/dev/fd/3") != std::string::npos)
            continue;
        fs::remove(f.dir / "got");
        const ToolRun redirected = f.run(Fixture::tool() + " " + c.toOutput + " >got 2>err");
        EXPECT_EQ(redirected.status, 0) << redirected.output;
        EXPECT_EQ(readBytes(f.dir / "got"), want);
        EXPECT_FALSE(fs::exists(f.dir / "-"));
    }
}

// '-' reads standard input, a pipe or a regular file, as the file itself is
// read: the same report (the bytes past the last frame counted), the same
// files written, the format known by the magic alone.
TEST(Pipes, StandardInputIsReadAsTheFileIs) {
    const Fixture f;
    const struct {
        const char* name;
        std::string fromInput;  // "-" for the input
        std::string fromFile;
        const char* output;  // the file both write, or null for what they print
    } cases[] = {
        {"info FLI piped", "cat in.fli | TOOL info -", "TOOL info in.fli", nullptr},
        {"info FLI redirected", "TOOL info - <in.fli", "TOOL info in.fli", nullptr},
        {"info FLC piped", "cat in.flc | TOOL info -", "TOOL info in.flc", nullptr},
        {"export FLI to GIF", "cat in.fli | TOOL export - got.gif", "TOOL export in.fli want.gif",
         "gif"},
        {"export FLC to WebP", "cat in.flc | TOOL export - got.webp",
         "TOOL export in.flc want.webp", "webp"},
        {"convert FLI", "cat in.fli | TOOL convert - got.flc", "TOOL convert in.fli want.flc",
         "flc"},
        {"convert FLC through two pipes", "cat in.flc | TOOL convert - - | cat >got.fli",
         "TOOL convert in.flc want.fli", "fli"},
    };
    const auto withTool = [](std::string command) {
        for (std::size_t at; (at = command.find("TOOL")) != std::string::npos;)
            command.replace(at, 4, Fixture::tool() + " --quiet");
        return command;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun fromFile = f.run(withTool(c.fromFile));
        const ToolRun fromInput = f.run(withTool(c.fromInput));
        ASSERT_EQ(fromFile.status, 0) << fromFile.output;
        EXPECT_EQ(fromInput.status, 0) << fromInput.output;
        if (c.output) {
            const std::string ext = c.output;
            EXPECT_EQ(readBytes(f.dir / ("got." + ext)), readBytes(f.dir / ("want." + ext)));
            continue;
        }
        // The report names the input as given.
        std::string want = fromFile.output;
        const std::string named = c.fromFile.substr(c.fromFile.rfind(' ') + 1);
        for (std::size_t at; (at = want.find(named)) != std::string::npos;)
            want.replace(at, named.size(), "-");
        EXPECT_EQ(fromInput.output, want);
    }

    // Named twice, the one stream is read once and reported twice.
    const ToolRun twice = f.run("cat in.fli | " + Fixture::tool() + " info - -");
    EXPECT_EQ(twice.status, 0) << twice.output;
    EXPECT_NE(twice.output.find("2 files: 2 clean"), std::string::npos) << twice.output;
    const ToolRun bench = f.run("cat in.flc | " + Fixture::tool() + " bench - --loops 2");
    EXPECT_EQ(bench.status, 0) << bench.output;
    EXPECT_EQ(bench.output.rfind("-: 3 frames x 2 loops", 0), 0u) << bench.output;
}

TEST(Pipes, RefusalsSayWhyAndFail) {
    const Fixture f;
    // `script` runs the command with a terminal as its standard output.
    const auto onTerminal = [](const std::string& args) {
        return "script -qec " + quoted(fs::path(Fixture::tool() + " " + args)) + " /dev/null";
    };
    const struct {
        std::string command;
        int status;
        const char* says;
    } cases[] = {
        {onTerminal("make -o - a.png"), 2, "standard output is a terminal"},
        {onTerminal("convert in.fli -"), 2, "standard output is a terminal"},
        {onTerminal("convert in.fli /dev/stdout"), 2, "/dev/stdout is a terminal"},
        {onTerminal("convert in.fli /dev/tty"), 2, "/dev/tty is a terminal"},
        {onTerminal("demo -"), 2, "standard output is a terminal"},
        {onTerminal("export in.fli - --format gif"), 2, "standard output is a terminal"},
        {"printf 'not an animation' | " + Fixture::tool() + " convert - out.flc", 1,
         "flitool convert: -: is neither a FLI nor a FLC file"},
        {"printf 'not an animation' | " + Fixture::tool() + " info -", 1, "-: 16 bytes\n"},
        {"cat in.fli | " + Fixture::tool() + " convert - - --format fli", 2,
         "- is already a FLI file"},
        {Fixture::tool() + " convert in.fli - --format gif", 2,
         "--format takes fli or flc, not 'gif'"},
        {Fixture::tool() + " convert in.fli out.fli --format flc", 2,
         "'out.fli' does not name a flc output"},
        // A regular name still says its format by its extension.
        {Fixture::tool() + " convert in.fli out.bin", 2,
         "the output's name must end in .fli or .flc"},
        {Fixture::tool() + " convert in.fli - >in.fli", 2, "is the same file as the input"},
        // One device on both sides is not one file written over itself.
        {Fixture::tool() + " convert - - </dev/null >/dev/null", 1,
         "flitool convert: -: is neither a FLI nor a FLC file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun r = f.run(c.command);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(f.dir / "out.flc"));
    EXPECT_FALSE(fs::exists(f.dir / "out.fli"));
}

}  // namespace

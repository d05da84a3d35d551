// Runs the flitool binary itself: dispatch, help, exit statuses, messages.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cinaro/fli/file_walk.h"
#include "cinaro/fli/fli.h"
#include "tests/fli/frame_builder.h"
#include "tests/flitool_support/flitool_test_util.h"
#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/cli/command_table.h"
#include "tools/flitool/cli/progress.h"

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

// Two kinds of failure are told apart by status: 1 when the arguments were fine but the file could
// not be read, 2 when the arguments themselves are wrong.
TEST(Cli, ErrorsNameTheFileAndFail) {
    const ToolRun missing = flitool("info /nonexistent/anim.fli");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("/nonexistent/anim.fli: No such file or directory"),
              std::string::npos)
        << missing.output;
    EXPECT_EQ(flitool("info").status, 2);
    EXPECT_EQ(flitool("bench /nonexistent/anim.fli --loops 2").status, 1);
    // x.fli is not created here, so a run that opened the file first would end with 1; status 2
    // shows that the value of --loops is checked before that.
    EXPECT_EQ(flitool("bench x.fli --loops zero").status, 2);
}

TEST(Cli, InfoAndBenchOnAGeneratedFile) {
    const auto dir = flitool::testing::freshDir("files");
    // The header claims one frame, but two are stored: the second is the ring frame, which leads
    // back to frame 1. Without it the file would not play cleanly, as the broken file below shows.
    // bench counts both.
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
    // A single loop is written without the plural s. The search runs on to the word 'in', so
    // 'loops' would not match.
    const ToolRun once = flitool("bench " + clean.string() + " --loops 1");
    EXPECT_NE(once.output.find("2 frames x 1 loop = 2 frames in"), std::string::npos)
        << once.output;

    // The header again claims one frame, but the ring frame is left out. The one stored frame has
    // no chunks, so it is just its 16-byte header and ends at 128 + 16 = 144, the offset where
    // frame 2 is missed.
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

// A file this long is mapped, and bench walks it while its first pass
// decodes: where the walk stops, bench says just what the player would,
// and reports no timing.
TEST(Cli, BenchOnAMappedFileStopsWhereTheWalkDoes) {
    // Each frame takes 16 bytes of frame header, 6 of chunk header and 64000 pixels, 64022 in
    // total. With the 128-byte file header, 20 of them make 1280568 bytes, over the 1 MiB checked
    // below; 17 is the fewest that would still be.
    constexpr int kFrames = 20;  // the ring frame the last
    std::vector<cinaro::testing::Bytes> frames;
    for (int f = 0; f < kFrames; ++f)
        frames.push_back(cinaro::testing::FrameBuilder()
                             .chunk(cinaro::FLI_COPY,
                                    cinaro::testing::Bytes(64000, static_cast<std::uint8_t>(f)))
                             .build());
    const cinaro::testing::Bytes base = cinaro::testing::fliFile(kFrames - 1, 3, frames);
    // Stops the test if the file is made too short: the cases could still pass, but no longer on
    // the mapped path this test is for.
    ASSERT_GE(base.size(), std::size_t{1} << 20);
    // Fourteen frames come before frame 15, so it starts at 128 + 14 * 64022 = 896436, the offset
    // the first bad case expects in its message.
    const std::size_t frame15 = 128 + 14 * frames[0].size();
    // Hands the change a copy, so that each case damages a whole file and none inherits the damage
    // of another.
    const auto changed = [&](auto change) {
        cinaro::testing::Bytes b = base;
        change(b);
        return b;
    };
    // The size field is the first four bytes of a frame and the magic the next two, low byte
    // first. Clearing byte 4 turns 0xF1FA into 0xF100; setting byte 2 to 2 turns size 64022
    // (0xFA16) into 195094 (0x2FA16), over the limit. Cutting 1000 bytes leaves 64022 - 1000 =
    // 63022 of the ring frame.
    const struct {
        const char* name;
        cinaro::testing::Bytes file;
        const char* stop;  // the end of the message; none when it plays
    } cases[] = {
        {"whole", base, nullptr},
        {"a bad magic at frame 15", changed([&](auto& b) { b[frame15 + 4] = 0; }),
         "frame 15 at offset 896436: frame magic 0xF100 is not 0xF1FA"},
        {"frame 15 over the size limit", changed([&](auto& b) { b[frame15 + 2] = 2; }), ": size"},
        {"cut in the ring frame", changed([](auto& b) { b.resize(b.size() - 1000); }),
         "runs past the end of the file (63022 bytes left)"},
        {"no ring frame", changed([&](auto& b) { b.resize(b.size() - frames.back().size()); }),
         "the file ends before this frame (the ring frame)"},
    };
    const auto dir = flitool::testing::freshDir("bench-mapped");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = flitool::testing::writeFile(dir / "long.fli", c.file);
        const ToolRun r = flitool("bench " + path.string() + " --loops 2");
        if (!c.stop) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output.rfind(path.string() + ": 20 frames x 2 loops = 40 frames in", 0), 0u)
                << r.output;
            continue;
        }
        // The expected text comes from scanFli, run here on the same bytes. Matching it against
        // the case's own words first keeps the comparison with the tool from passing on a message
        // that is wrong in both.
        const cinaro::FliScan walk = cinaro::scanFli(c.file);
        ASSERT_TRUE(walk.stop);
        EXPECT_NE(walk.stop->find(c.stop), std::string::npos) << *walk.stop;
        EXPECT_EQ(r.status, 1);
        // Equality over the whole output is what shows that no timing line is printed, even though
        // the frames before the stop were good.
        EXPECT_EQ(r.output, "flitool bench: " + path.string() + ": " + *walk.stop + "\n");
    }
}

TEST(Cli, VersionComesFromTheProjectWithCopyrightAndLicence) {
    const ToolRun r = flitool("--version");
    EXPECT_EQ(r.status, 0);
    const std::string first = std::string("flitool ") + FLITOOL_EXPECTED_VERSION + "\n";
    EXPECT_EQ(r.output.substr(0, first.size()), first) << r.output;
    EXPECT_NE(r.output.find("\nCopyright (C) 2026 The Tavrin and Cinaro developers\n"),
              std::string::npos)
        << r.output;
    // The program links a GPL-3.0-or-later library, so that is its licence
    // as built, whatever its own sources' licence.
    EXPECT_NE(r.output.find("\nLicense: GPL-3.0-or-later"), std::string::npos) << r.output;
}

TEST(Cli, EveryOptionTakesItsValueEitherWay) {
    const auto dir = flitool::testing::freshDir("files");
    const std::string fli = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "in.fli", flitool::testing::encode({flitool::testing::smoothPicture(0),
                                                  flitool::testing::smoothPicture(1)})));
    const std::string png = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "in.png", flitool::testing::pngOf(flitool::testing::smoothPicture(0))));
    const std::string out = flitool::testing::quoted(dir / "out.fli");
    // An empty says is found at position 0 of any output, so those two cases check only the status
    // here and their files after the loop. Speeds count ticks of about 14.2 ms: a delay of 100 ms
    // comes to 7.03 ticks, hence speed 7. Where neither speed nor delay is given, the make cases
    // expect 5.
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
        {"make -o " + out + " --format=fli " + png, "out.fli: 1 frame at speed 5, "},
        {"make -o" + out + " " + png, "out.fli: 1 frame at speed 5, "},
        {"make --speed 4 " + png + " -o" + out, "1 frame at speed 4"},
        {"make --output " + out + " --speed 9 --format fli " + png, "at speed 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = flitool(c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "frames" / "frame-0002.png"));
    const flitool::testing::Bytes gif = flitool::testing::readBytes(dir / "out.gif");
    // The width sits in bytes 6 and 7, after the six-byte signature; the length is checked first
    // so that reading them stays inside the file. 320 pixels at scale 3 make 960.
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
        {"export x.fli out --frame 3", "flitool export: unknown option '--frame'"},
        {"bench x.fli -z", "flitool bench: unknown option '-z'"},
        {"make -o x.fli --fast in.png", "flitool make: unknown option '--fast'"},
        {"demo --bogus x.fli", "flitool demo: unknown option '--bogus'"},
        {"convert --bogus a.fli b.flc", "flitool convert: unknown option '--bogus'"},
        {"--bogus", "flitool: unknown option '--bogus'"},
        {"frobnicate", "flitool: unknown command 'frobnicate'"},
        {"demo a.fli b.fli", "flitool demo: extra operand 'b.fli'"},
        {"", "flitool: a command is missing"},
        {"make -o x.fli --quiet=yes in.png", "flitool make: --quiet takes no value"},
        {"make -x.fli in.png", "flitool make: unknown option '-x.fli'"},
        {"convert a.fli b.png",
         "flitool convert: b.png: the output's name must end in .fli or .flc"},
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
    // One line that names the problem, then one that points to the help.
    const std::string tryHelp = "Try 'flitool --help' for more information.\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = flitool(c.args);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // Two newlines in the whole output: the line naming the problem and the line pointing to
        // the help. A usage text or a second complaint would add more.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
        EXPECT_TRUE(r.output.ends_with("\n" + tryHelp)) << r.output;
    }
    // "--" ends the options: what follows is a file name, however it looks.
    const ToolRun dashed = flitool("info -- --bogus");
    // Status 1, not 2: the word got through as a file name and failed only when the file was
    // opened.
    EXPECT_EQ(dashed.status, 1) << dashed.output;
    EXPECT_NE(dashed.output.find("--bogus: No such file or directory"), std::string::npos);
}

TEST(Cli, InfoReportsOnEachFileAndSumsThemUp) {
    const auto dir = flitool::testing::freshDir("files");
    const std::string clean = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "clean.fli", cinaro::testing::fliFile(1, 3,
                                                    {cinaro::testing::FrameBuilder().build(),
                                                     cinaro::testing::FrameBuilder().build()})));
    const std::string broken = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "broken.fli",
        cinaro::testing::fliFile(1, 3, {cinaro::testing::FrameBuilder().build()})));
    const std::string missing = flitool::testing::quoted(dir / "missing.fli");
    // The summary names unreadable files only when there are some, which the first row checks
    // through never, but it keeps '0 with problems'. One bad file is enough for status 1, wherever
    // it stands in the list.
    const struct {
        std::string args;
        int status;
        std::vector<std::string> says;  // on standard output, in this order
        std::string never;
    } cases[] = {
        {"info " + clean + " " + clean,
         0,
         {"plays cleanly\n\n", "plays cleanly\n", "2 files: 2 clean, 0 with problems\n"},
         "unreadable"},
        {"info " + clean + " " + broken + " " + missing,
         1,
         {"clean.fli: plays cleanly\n", "broken.fli: 1 problem\n",
          "3 files: 1 clean, 1 with problems, 1 unreadable\n"},
         ""},
        {"info " + broken + " " + clean,
         1,
         {"broken.fli: 1 problem\n", "clean.fli: plays cleanly\n",
          "2 files: 1 clean, 1 with problems\n"},
         ""},
        // One file reports alone; --quiet keeps the reports and drops the summary.
        {"info " + clean, 0, {"clean.fli: plays cleanly\n"}, "1 file"},
        {"info -q " + clean + " " + broken, 1, {"plays cleanly\n", "1 problem\n"}, "2 files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Goes through the shell to drop standard error, so that an error message cannot stand in
        // for a report that belongs on standard output.
        const ToolRun r =
            flitool::testing::shell(std::string(FLITOOL_BINARY) + " " + c.args + " 2>/dev/null");
        EXPECT_EQ(r.status, c.status);
        // Each search starts where the last match ended, which checks the order and also that a
        // text asked for twice is there twice, as in the first row. After a miss the position
        // stays, so the later texts are still looked for.
        std::size_t at = 0;
        for (const std::string& said : c.says) {
            const std::size_t found = r.output.find(said, at);
            EXPECT_NE(found, std::string::npos) << said << " in\n" << r.output;
            at = found == std::string::npos ? at : found + said.size();
        }
        // An empty never means nothing is ruled out; searching for it would match at 0 and fail
        // the row.
        if (!c.never.empty()) {
            EXPECT_EQ(r.output.find(c.never), std::string::npos) << r.output;
        }
    }
    const ToolRun named = flitool("info " + clean + " " + missing);
    EXPECT_NE(named.output.find("flitool info: " + (dir / "missing.fli").string() +
                                ": No such file or directory\n"),
              std::string::npos)
        << named.output;
}

TEST(Cli, QuietLeavesOutTheSummaryAndVerboseNamesEachPicture) {
    const auto dir = flitool::testing::freshDir("files");
    const std::string fli = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "in.fli", flitool::testing::encode({flitool::testing::smoothPicture(0),
                                                  flitool::testing::smoothPicture(1)})));
    const std::string png = flitool::testing::quoted(flitool::testing::writeFile(
        dir / "in.png", flitool::testing::pngOf(flitool::testing::smoothPicture(0))));
    const std::string out = flitool::testing::quoted(dir / "out.fli");
    const std::string flc = flitool::testing::quoted(dir / "out.flc");
    const std::string frames = flitool::testing::quoted(dir / "frames");
    const std::string pngName = (dir / "in.png").string();
    // Many colours: the quantizer reads the pictures more than once.
    flitool::testing::Bytes rgb(3 * 64000);
    // Three bytes a pixel, 960 a row: red is the column, green the row, blue the byte index over
    // 7, each cut to its low 8 bits. Byte 960 opens row 1 with red 320 % 320 = 0, and byte 961
    // gives green 961 / 960 = 1. Column 256 wraps to red 0.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i % 3 == 0 ? i / 3 % 320 : i % 3 == 1 ? i / 960 : i / 7);
    const std::string manyName = (dir / "many.png").string();
    const std::string many = flitool::testing::quoted(flitool::testing::writeFile(
        manyName, flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_RGB, 8, rgb)));
    // Exact rows allow nothing else in the output, so an empty says there means silence; the
    // others need only contain the text. The row with three big pictures asks for three lines in a
    // run with the summary straight after: a picture read more than once must still be named once.
    const struct {
        std::string args;
        std::string says;  // the whole output when `exact`
        bool exact;
    } cases[] = {
        {"make -q -o " + out + " " + png, "", true},
        {"--quiet make -o " + out + " " + png, "", true},
        {"make --quiet -o " + flc + " " + png + " " + png, "", true},
        // What cannot be kept exactly is still said.
        {"convert --quiet " + fli + " " + flc,
         "flitool convert: speed 5 ticks (71.08 ms) became 71 ms\n", true},
        {"make -o " + out + " " + png + " " + png, "out.fli: 2 frames at speed 5, ", false},
        {"make -v -o " + out + " " + png + " " + png, "flitool make: " + pngName + ": frame 2\n",
         false},
        {"--verbose make -o " + flc + " " + png, "flitool make: " + pngName + ": frame 1\n", false},
        {"make -v --background '#000000' -o " + out + " " + many + " " + many + " " + many,
         "flitool make: " + manyName + ": frame 1\nflitool make: " + manyName +
             ": frame 2\nflitool make: " + manyName + ": frame 3\n" + (dir / "out.fli").string(),
         false},
        {"export --verbose " + fli + " " + frames,
         "flitool export: wrote " + (dir / "frames" / "frame-0002.png").string() + "\n", false},
        // The last of the two wins.
        {"-v make -q -o " + out + " " + png, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = flitool(c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        if (c.exact)
            EXPECT_EQ(r.output, c.says);
        else
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "out.flc"));
}

// On a terminal, make shows a progress line, and --verbose's lines take its
// place rather than landing in the middle of it.
TEST(Cli, OnATerminalVerboseLinesTakeThePlaceOfTheProgressLine) {
    const auto dir = flitool::testing::freshDir("files");
    const auto png = flitool::testing::pngOf(flitool::testing::smoothPicture(0));
    std::string pngs;
    // Just enough pictures for the progress line to be shown. They are numbered from 100, so
    // picture 50 is in-149.png; the verbose check below looks for that name and needs
    // kProgressMinFrames to be at least 50.
    for (std::size_t n = 0; n < flitool::kProgressMinFrames; ++n) {
        std::string name = "in-";
        name += std::to_string(100 + n);
        name += ".png";
        flitool::testing::writeFile(dir / name, png);
        pngs += ' ';
        pngs += name;
    }
    const struct {
        const char* option;
        bool progress;
    } cases[] = {{"", true}, {"--verbose ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // `script` runs the command on a terminal of its own.
        const std::string command = "cd " + flitool::testing::quoted(dir) + " && " +
                                    FLITOOL_BINARY + " " + c.option + "make -o out.fli" + pngs;
        // -q drops script's own notices, -e hands on the exit status of the command, -c names it,
        // and /dev/null takes the recording. Without -e a failing make could still show status 0.
        const ToolRun r = flitool::testing::shell("script -qec " +
                                                  flitool::testing::quoted(command) + " /dev/null");
        EXPECT_EQ(r.status, 0) << r.output;
        // Progress and verbose lines exclude each other, so each is looked for in both runs and
        // must be there in exactly one.
        EXPECT_EQ(r.output.find("(100 %)") != std::string::npos, c.progress) << r.output;
        EXPECT_EQ(r.output.find("flitool make: in-149.png: frame 50") != std::string::npos,
                  !c.progress)
            << r.output;
        // A progress line ends in '%)' with no newline, so a message written straight after it
        // would read like this.
        EXPECT_EQ(r.output.find("%)flitool make: in-"), std::string::npos) << r.output;
    }
}

// The command table is the one list of options: every option a usage line
// or a help text names is in it, and the help describes each of its options.
TEST(CommandTable, UsagesAndHelpsNameTheTablesOptions) {
    // The second group is the option; the first asks for a character before it that is no letter,
    // digit or hyphen, so the hyphen inside a word like 'start-up' is passed over. The match stops
    // at the first character that is not a small letter or hyphen: '--loops=N' yields '--loops'.
    const std::regex optionWord("(^|[^A-Za-z0-9-])(--?[a-z][a-z-]*)");
    for (const flitool::CommandInfo& command : flitool::commandTable()) {
        SCOPED_TRACE(std::string(command.name));
        std::set<std::string> known;
        for (const flitool::OptionInfo& o : command.options) {
            known.insert(std::string(o.name));
            if (!o.shortName.empty())
                known.insert(std::string(o.shortName));
        }
        // Only the long names of the common options go in. A help text that names a short one
        // fails here unless the command lists it itself.
        for (const flitool::OptionInfo& o : flitool::commonOptions())
            known.insert(std::string(o.name));
        const std::string help = flitool::commandHelp(command);
        for (auto it = std::sregex_iterator(help.begin(), help.end(), optionWord);
             it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(known.count((*it)[2].str())) << (*it)[2].str() << " in\n" << help;
        for (const flitool::OptionInfo& o : command.options)
            EXPECT_NE(help.find(std::string(o.name)), std::string::npos) << o.name;
        // What `flitool COMMAND --help` prints is this text.
        EXPECT_EQ(flitool(std::string(command.name) + " --help").output, help);
    }
    const std::string tool = flitool::toolHelp();
    for (const flitool::CommandInfo& command : flitool::commandTable())
        for (const flitool::Form& form : command.forms)
            EXPECT_NE(tool.find("\n  " + std::string(command.name) + " " + std::string(form.args)),
                      std::string::npos)
                << form.args;
}

TEST(Progress, RewritesOneLineInPlaceAndClearsIt) {
    char* text = nullptr;
    std::size_t length = 0;
    // An in-memory stream stands in for the terminal. text and length are only brought up to date
    // by a flush or close, and the buffer then belongs to this test, which frees it after copying
    // it into shown.
    std::FILE* out = open_memstream(&text, &length);
    {
        // The inner scope ends the Progress before its stream is closed, so nothing its destructor
        // does can write to a closed file. 300 frames put three on each percent: frame 3 is 1 %
        // and frame 4, at 1.33 %, still is, so it brings no rewrite.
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
    // Clearing overwrites the line with as many blanks as it had characters and returns to its
    // start. The last line is 38 long, so the final 40 characters are a return, 38 spaces and a
    // return.
    EXPECT_EQ(shown.substr(shown.size() - last.size() - 2), cleared);

    // Not shown for few frames or where standard error is no terminal (here).
    EXPECT_FALSE(flitool::progressShown(flitool::kProgressMinFrames - 1));
    EXPECT_FALSE(flitool::progressShown(1000));
}

}  // namespace

// Where flitool's outputs go: devices, pipes and symlinks as targets, what
// an interrupted or failed write leaves, an output that is an input, and a
// standard output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/files/output_file.h"

namespace {

namespace fs = std::filesystem;
using flitool::testing::Bytes;
using flitool::testing::quoted;

std::vector<std::string> entries(const fs::path& dir) {
    // Directory order is unspecified, hence the sort. Hidden files are listed too, so a leftover
    // temporary file shows up whatever its name is.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

using flitool::testing::shell;

// Goes into the shell lines below as it stands, without quoting.
const std::string kTool = FLITOOL_BINARY;

// Two pictures make an animation whose folder export writes frame-0001.png and frame-0002.png.
// Tests that list the folder count on the name in.fli.
fs::path smallFli(const fs::path& dir) {
    const fs::path path = dir / "in.fli";
    flitool::testing::writeBytes(
        path, flitool::testing::encode(
                  {flitool::testing::smoothPicture(0), flitool::testing::smoothPicture(3)}));
    return path;
}

TEST(OutputTargets, DevicesPipesAndLinksAreWrittenThroughNeverReplaced) {
    const fs::path dir = flitool::testing::freshDir();
    const fs::path fli = smallFli(dir);

    // A link to a device: the device gets the bytes and its error is told.
    fs::create_symlink("/dev/full", dir / "full-link.fli");
    // Had flitool renamed a finished file over the link, this run would succeed and the link would
    // be gone. The status, the message and the symlink check together rule that out.
    const auto full = flitool::testing::flitool("export " + quoted(fli) + " --gif " +
                                                quoted(dir / "full-link.fli"));
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("No space left on device"), std::string::npos) << full.output;
    EXPECT_TRUE(fs::is_symlink(dir / "full-link.fli"));

    // A device node of our own (where we may make one) stays a device.
    const bool node = mknod((dir / "full-node").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    if (node) {
        const auto run = flitool::testing::flitool("export " + quoted(fli) + " --gif " +
                                                   quoted(dir / "full-node"));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("full-node: cannot be written: No space left on device"),
                  std::string::npos)
            << run.output;
        struct stat st {};
        // lstat looks at the entry itself, so a regular file put in the node's place would be
        // noticed.
        ASSERT_EQ(lstat((dir / "full-node").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }

    // A pipe with a reader gets the whole file and stays a pipe. The test
    // holds both ends (so that nothing waits) in a pipe large enough for
    // the whole file.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // On Linux, opening a FIFO for reading and writing does not wait for a peer. O_NONBLOCK is
    // needed for the read loop: the test holds a write end itself, so an empty pipe never reports
    // end of file and a blocking read would hang.
    const int pipeFd = open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipeFd, 0);
    // flitool runs to its end before anything is read, so the whole output has to fit. 1 << 20 is
    // 1048576 bytes, while a Linux pipe usually starts at 65536.
    fcntl(pipeFd, F_SETPIPE_SZ, 1 << 20);
    const auto toPipe =
        flitool::testing::flitool("export " + quoted(fli) + " --gif " + quoted(dir / "pipe"));
    std::string piped;
    char buf[4096];
    // Ends when read returns -1 on the drained pipe.
    for (ssize_t n; (n = read(pipeFd, buf, sizeof buf)) > 0;)
        piped.append(buf, static_cast<std::size_t>(n));
    close(pipeFd);
    EXPECT_EQ(toPipe.status, 0) << toPipe.output;
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    // Stops the test before substr and the comparison work on output that is too short.
    ASSERT_GT(piped.size(), 128u);
    EXPECT_EQ(piped.substr(0, 6), "GIF89a");

    // A link to a regular file, and a dangling link: the file it names is
    // written, the link stays.
    flitool::testing::writeBytes(dir / "old.fli", Bytes{'o', 'l', 'd'});
    // Relative targets are resolved from the folder of the link, not from the working directory of
    // flitool. new.fli does not exist yet, so the second link dangles until flitool creates the
    // file behind it.
    fs::create_symlink("old.fli", dir / "to-old.fli");
    fs::create_symlink("new.fli", dir / "to-new.fli");
    for (const char* link : {"to-old.fli", "to-new.fli"}) {
        SCOPED_TRACE(link);
        const auto run =
            flitool::testing::flitool("export " + quoted(fli) + " --gif " + quoted(dir / link));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(fs::is_symlink(dir / link));
        // Reads through the link, so these are the bytes of old.fli or new.fli. The GIF signature
        // in a file named .fli also shows that --gif decides the format, not the extension.
        const Bytes written = flitool::testing::readBytes(dir / link);
        ASSERT_GE(written.size(), 6u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "GIF89a");
    }
    std::vector<std::string> expected = {"full-link.fli", "in.fli",     "new.fli",   "old.fli",
                                         "pipe",          "to-new.fli", "to-old.fli"};
    // The list must stay sorted as entries() returns it, and "full-node" comes directly after
    // "full-link.fli".
    if (node)
        expected.insert(expected.begin() + 1, "full-node");
    EXPECT_EQ(entries(dir), expected);
}

// A child that opens an output with a named temporary file, writes, and
// is then stopped by `signal` while the write is under way.
int stopMidWrite(const fs::path& path, int signal) {
    const pid_t child = fork();
    if (child == 0) {
        // SIGQUIT and its kind would leave a core file behind.
        const struct rlimit noCore { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
        flitool::OutputFile out;
        std::string error;
        // The false asks for a temporary file with a name, the kind that stays behind in the
        // folder if nobody removes it. An empty temporaryName() would mean there is nothing to
        // clean up, and the test would prove nothing.
        if (!out.open(path.string(), error, false) || out.temporaryName().empty() ||
            !out.write(Bytes(100000, 7), error))
            _exit(3);
        // The OutputFile is still open and uncommitted here. A fatal signal runs no C++
        // destructors, so the temporary file has to be removed while the signal is being handled.
        raise(signal);
        _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(OutputFile, StopSignalsRemoveTheTemporaryFileAndKeepTheOldOutput) {
    // The default action of each of these signals ends the process, so each one could strand a
    // temporary file.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                       SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal));
        // One folder per signal number, so that a leftover from one round cannot spoil the listing
        // of the next.
        const fs::path dir = flitool::testing::freshDir() / std::to_string(signal);
        fs::create_directories(dir);
        flitool::testing::writeBytes(dir / "out.fli", Bytes{'o', 'l', 'd'});
        const int status = stopMidWrite(dir / "out.fli", signal);
        // Cleaning up must not swallow the signal: the parent still has to see a death by that
        // same signal, not a normal exit.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.fli"});
        EXPECT_EQ(flitool::testing::readBytes(dir / "out.fli"), (Bytes{'o', 'l', 'd'}));
    }
}

TEST(OutputFile, AnUnnamedTemporaryFileHasNoNameUntilCommitted) {
    const fs::path dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(dir / "out.fli", Bytes{'o', 'l', 'd'});
    // The first name replaces an existing file, the second creates a new one. Both must stay
    // invisible until commit.
    for (const char* name : {"out.fli", "fresh.fli"}) {
        SCOPED_TRACE(name);
        flitool::OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open((dir / name).string(), error)) << error;
        // open falls back to a named temporary file where the file system offers no other, and
        // then there is nothing to test here.
        if (!out.temporaryName().empty())
            GTEST_SKIP() << "this file system has no unnamed temporary files";
        ASSERT_TRUE(out.write(Bytes(5000, 9), error)) << error;
        // What a SIGKILL at this moment would leave: the folder as it was.
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.fli"});
        ASSERT_TRUE(out.commit(error)) << error;
        EXPECT_EQ(flitool::testing::readBytes(dir / name), Bytes(5000, 9));
    }
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"fresh.fli", "out.fli"}));
    // The new file gets the mode of any new file, not a private one.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(dir / "fresh.fli").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST(OutputFile, AReplacedFileKeepsItsModeAndOwner) {
    const fs::path dir = flitool::testing::freshDir();
    const bool root = geteuid() == 0;
    for (bool unnamed : {true, false})
        for (mode_t mode : {0600, 0640, 0604}) {
            // The mode is printed in decimal, so 0600 shows up as 384, 0640 as 416 and 0604 as
            // 388.
            SCOPED_TRACE(std::to_string(unnamed) + " " + std::to_string(mode));
            const fs::path path = dir / "out.fli";
            flitool::testing::writeBytes(path, Bytes{'o', 'l', 'd'});
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            // Only root may give a file to another user.
            if (root) {
                // An owner other than the running user makes the check below meaningful: a new
                // file made by root would belong to root unless the owner is carried over.
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            }
            struct stat before {};
            ASSERT_EQ(stat(path.c_str(), &before), 0);
            flitool::OutputFile out;
            std::string error;
            ASSERT_TRUE(out.open(path.string(), error, unnamed) && out.write(Bytes(70, 3), error) &&
                        out.commit(error))
                << error;
            struct stat after {};
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            // A different inode proves that a new file took the place of the old one instead of
            // the old one being overwritten. That is why mode and owner have to be copied at all.
            EXPECT_NE(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(flitool::testing::readBytes(path), Bytes(70, 3));
            EXPECT_EQ(entries(dir), std::vector<std::string>{"out.fli"});
        }
}

TEST(OutputFile, NamesAsLongAsTheFolderTakesCanBeReplaced) {
    const fs::path dir = flitool::testing::freshDir();
    for (bool unnamed : {true, false})
        for (std::size_t length : {200, 247, 248, 250, 255}) {
            SCOPED_TRACE(std::to_string(unnamed) + " " + std::to_string(length));
            // The extension counts towards the length: for 255 there are 251 letters and 4 bytes
            // of ".fli".
            const std::string name = std::string(length - 4, 'n') + ".fli";
            // Round 1 creates the file, rounds 2 and 3 replace it. Each writes its own byte value,
            // so an output left from the round before would be noticed.
            for (std::uint8_t round = 1; round <= 3; ++round) {
                flitool::OutputFile out;
                std::string error;
                ASSERT_TRUE(out.open((dir / name).string(), error, unnamed)) << error;
                ASSERT_TRUE(out.write(Bytes(10, round), error)) << error;
                ASSERT_TRUE(out.commit(error)) << error;
                EXPECT_EQ(flitool::testing::readBytes(dir / name), Bytes(10, round));
            }
            EXPECT_EQ(entries(dir), std::vector<std::string>{name});
            // The next length starts in an empty folder, as the listing above expects a single
            // name.
            fs::remove(dir / name);
        }
}

TEST(OutputFile, LinksInSharedStickyFoldersFollowTheKernelsRule) {
    // mayFollowLink decides from plain numbers, so the rule can be tested without root or real
    // users. A link is refused only if the folder is both sticky and writable by all, and the link
    // belongs neither to the user following it nor to the folder's owner.
    constexpr uid_t kMe = 1000, kOther = 1001, kOwner = 0;
    const struct {
        uid_t linkOwner;
        mode_t folderMode;
        bool followed;
    } cases[] = {
        {kOther, 01777, false},  // the attack: another user's link in a shared folder
        {kMe, 01777, true},      // our own link
        {kOwner, 01777, true},   // the folder owner's link
        {kOther, 01770, true},   // sticky, but not writable by all
        {kOther, 0777, true},    // writable by all, but not sticky
        {kOther, 0755, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.linkOwner) + " " + std::to_string(c.folderMode));
        // The folder mode is passed as stat reports it, with the file type bits included. The
        // owner of the folder comes third and the user following the link last.
        EXPECT_EQ(flitool::mayFollowLink(c.linkOwner, S_IFDIR | c.folderMode, kOwner, kMe),
                  c.followed);
    }
}

TEST(OutputTargets, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    const fs::path dir = flitool::testing::freshDir();
    const fs::path fli = smallFli(dir);
    const fs::path png = dir / "in.png";
    flitool::testing::writeBytes(png, flitool::testing::pngOf(flitool::testing::smoothPicture(0)));
    const fs::path shared = dir / "shared";
    fs::create_directories(shared / "frames");
    // Set with chmod because the umask may strip the write bits from a new folder, and without the
    // sticky bit the rule would not apply.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod((shared / "frames").c_str(), 01777), 0);
    const fs::path victim = dir / "notes.txt";
    flitool::testing::writeBytes(victim, Bytes{'p', 'r', 'i', 'v'});
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    // Makes a link to the victim that belongs to user 65534, while folder and process belong to
    // root. lchown changes the link itself, where chown would follow it and give away the victim.
    // A failed ASSERT leaves only this lambda, not the test.
    auto plant = [&](const fs::path& link) {
        fs::create_symlink(victim, link);
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    };
    for (const char* name : {"out.gif", "out.fli", "demo.fli", "out.flc"})
        plant(shared / name);
    // Only the second frame is planted, so the folder export must also check outputs after its
    // first.
    plant(shared / "frames" / "frame-0002.png");
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"export " + quoted(fli) + " --gif " + quoted(shared / "out.gif"), "out.gif: cannot be"},
        {"make -o " + quoted(shared / "out.fli") + " " + quoted(png), "out.fli: cannot be"},
        {"demo " + quoted(shared / "demo.fli"), "demo.fli"},
        {"convert " + quoted(fli) + " " + quoted(shared / "out.flc"), "out.flc: cannot be"},
        {"export " + quoted(fli) + " " + quoted(shared / "frames"), "frame-0002.png: cannot be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto run = flitool::testing::flitool(c.args);
        // A link that may not be followed counts as a failed write, status 1. An output that is
        // also an input gives 2 in a later test.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
    }
    EXPECT_EQ(flitool::testing::readBytes(victim), (Bytes{'p', 'r', 'i', 'v'}));
    EXPECT_EQ(fs::status(victim).permissions(), static_cast<fs::perms>(0600));

    // The same link given to the folder's owner is followed as before.
    fs::remove(shared / "out.gif");
    fs::create_symlink(victim, shared / "out.gif");
    const auto owners =
        flitool::testing::flitool("export " + quoted(fli) + " --gif " + quoted(shared / "out.gif"));
    EXPECT_EQ(owners.status, 0) << owners.output;
    // The victim held 4 bytes before, so more than 6 means the export went through the link.
    EXPECT_EQ(flitool::testing::readBytes(victim).size() > 6, true);
}

TEST(OutputFile, AFailedOrAbandonedOutputLeavesNothing) {
    const fs::path dir = flitool::testing::freshDir();
    fs::create_directories(dir / "folder");
    flitool::testing::writeBytes(dir / "out.fli", Bytes{'o', 'l', 'd'});
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        std::string error;
        {
            // Goes out of scope without a commit, which must drop the written bytes and any named
            // temporary file and leave out.fli as it was.
            flitool::OutputFile abandoned;
            ASSERT_TRUE(abandoned.open((dir / "out.fli").string(), error, unnamed)) << error;
            ASSERT_TRUE(abandoned.write(Bytes(10, 1), error));
        }
        // One object takes both failing calls, so a failed open must leave it fit for another. The
        // messages are compared in full, as the bare system error text without a path.
        flitool::OutputFile out;
        EXPECT_FALSE(out.open((dir / "folder").string(), error, unnamed));
        EXPECT_EQ(error, "Is a directory");
        EXPECT_FALSE(out.open((dir / "none" / "out.fli").string(), error, unnamed));
        EXPECT_EQ(error, "No such file or directory");
    }
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"folder", "out.fli"}));
    EXPECT_EQ(flitool::testing::readBytes(dir / "out.fli"), (Bytes{'o', 'l', 'd'}));
}

TEST(OutputTargets, PngFramesAppearWholeOrNotAtAllAndNameTheReason) {
    const fs::path dir = flitool::testing::freshDir();
    const fs::path fli = smallFli(dir);
    // Files are cut at 2 blocks; SIGXFSZ, ignored by the caller or by flitool
    // itself, turns that into a write error (EFBIG), as a full disk would
    // give ENOSPC.
    for (const char* caller : {"trap '' XFSZ; ", ""}) {
        SCOPED_TRACE(caller);
        const auto cut = shell(std::string(caller) + "ulimit -f 2; " + kTool + " export " +
                               quoted(fli) + " " + quoted(dir / "frames") + " 2>&1");
        EXPECT_EQ(cut.status, 1) << cut.output;
        EXPECT_NE(cut.output.find("frame-0001.png: cannot be written: File too large"),
                  std::string::npos)
            << cut.output;
        // The folder has been created, but neither a partial frame nor a temporary file may remain
        // in it. The second round then uses the same folder again.
        EXPECT_EQ(entries(dir / "frames"), std::vector<std::string>{});
    }

    fs::create_directories(dir / "full");
    fs::create_symlink("/dev/full", dir / "full" / "frame-0002.png");
    const auto full =
        flitool::testing::flitool("export " + quoted(fli) + " " + quoted(dir / "full"));
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("frame-0002.png: cannot be written: No space left on device"),
              std::string::npos)
        << full.output;
    // Frame 1 was finished before frame 2 failed, so it stays. frame-0002.png is the link made
    // above.
    EXPECT_EQ(entries(dir / "full"),
              (std::vector<std::string>{"frame-0001.png", "frame-0002.png"}));
}

TEST(OutputTargets, AnOutputThatIsAnInputIsRefused) {
    const fs::path dir = flitool::testing::freshDir();
    const fs::path fli = smallFli(dir);
    const fs::path png = dir / "in.png";
    flitool::testing::writeBytes(png, flitool::testing::pngOf(flitool::testing::smoothPicture(0)));
    // Hard links and symlinks give one file several names, so comparing path strings would not
    // find these clashes. The third case has a different name on each side, and both lead to
    // in.png.
    fs::create_hard_link(png, dir / "hard.png");
    fs::create_symlink("in.png", dir / "soft.png");
    fs::create_symlink("in.fli", dir / "same.flc");
    fs::create_directories(dir / "frames");
    fs::create_hard_link(fli, dir / "frames" / "frame-0002.png");
    fs::create_hard_link(fli, dir / "hard.flc");
    const fs::path flc = dir / "small.flc";
    // Must succeed before the cases run: small.flc is the input of one of them and the target of
    // the hard link made next.
    ASSERT_EQ(flitool::testing::flitool("convert " + quoted(fli) + " " + quoted(flc)).status, 0);
    fs::create_directories(dir / "flc-frames");
    fs::create_hard_link(flc, dir / "flc-frames" / "frame-0001.png");
    const Bytes pngBefore = flitool::testing::readBytes(png);
    const Bytes fliBefore = flitool::testing::readBytes(fli);
    const Bytes flcBefore = flitool::testing::readBytes(flc);
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"make -o " + quoted(png) + " " + quoted(png), "in.png is the same file as the input"},
        {"make -o " + quoted(dir / "hard.png") + " " + quoted(png), "hard.png is the same file"},
        {"make -o " + quoted(dir / "soft.png") + " " + quoted(dir / "hard.png"),
         "soft.png is the same file"},
        {"export " + quoted(fli) + " --gif " + quoted(fli), "in.fli is the same file"},
        {"export " + quoted(fli) + " " + quoted(dir / "frames"), "frame-0002.png is the same file"},
        {"export " + quoted(flc) + " " + quoted(dir / "flc-frames"),
         "frame-0001.png is the same file"},
        {"convert " + quoted(fli) + " " + quoted(dir / "same.flc"), "same.flc is the same file"},
        {"convert " + quoted(fli) + " " + quoted(dir / "hard.flc"), "hard.flc is the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto run = flitool::testing::flitool(c.args);
        // Status 2 sets a refused command apart from a write that failed, which gives 1.
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_EQ(flitool::testing::readBytes(png), pngBefore);
    EXPECT_EQ(flitool::testing::readBytes(fli), fliBefore);
    // Frame 1 has no clash here, only frame 2. Its absence shows that all outputs are checked
    // before the first is written.
    EXPECT_EQ(entries(dir / "frames"), std::vector<std::string>{"frame-0002.png"});
    EXPECT_EQ(flitool::testing::readBytes(flc), flcBefore);
    EXPECT_EQ(entries(dir / "flc-frames"), std::vector<std::string>{"frame-0001.png"});
}

TEST(OutputTargets, AStandardOutputThatFailsIsAnError) {
    const fs::path dir = flitool::testing::freshDir();
    const fs::path fli = smallFli(dir);
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"info " + quoted(fli) + " 2>&1 >/dev/full", "No space left on device"},
        {"info " + quoted(fli) + " 2>&1 >&-", "Bad file descriptor"},
        {"--version 2>&1 >&-", "Bad file descriptor"},
        {"make -o " + quoted(dir / "out.fli") + " " + quoted(dir / "none.png") + " 2>&1 >&-",
         "none.png: cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto run = shell(kTool + " " + c.args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    // With standard output closed, the output file must not take its
    // descriptor and receive the summary line.
    flitool::testing::writeBytes(dir / "in.png",
                                 flitool::testing::pngOf(flitool::testing::smoothPicture(0)));
    // open returns the lowest free number, which is 1 once standard output is closed, so the
    // output file could end up as descriptor 1.
    const auto closed = shell(kTool + " make -o " + quoted(dir / "out.fli") + " " +
                              quoted(dir / "in.png") + " 2>&1 >&-");
    // The run counts as failed although out.fli is complete, because the summary could not be
    // shown.
    EXPECT_EQ(closed.status, 1) << closed.output;
    EXPECT_NE(closed.output.find("cannot write to standard output"), std::string::npos);
    const Bytes out = flitool::testing::readBytes(dir / "out.fli");
    ASSERT_GE(out.size(), 128u);
    // The first dword of the file is its size. A summary line that landed in the file would make
    // it longer than this field says, and the two would differ.
    EXPECT_EQ(flitool::testing::dword(out, 0), out.size());
}

}  // namespace

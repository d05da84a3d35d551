// What flitool reads from outside: only regular files, never more than the
// format can use, hostile GIFs and PNGs refused or read in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "cinaro/fli/flc.h"
#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/files/input_file.h"
#include "tools/flitool/palettes/colour_indexer.h"
#include "tools/flitool/pictures/png_reader.h"
#include "tools/flitool/reports/fli_info.h"

namespace {

namespace fs = std::filesystem;
using flitool::testing::Bytes;
using flitool::testing::quoted;

using flitool::testing::kAddressSanitizer;

// The path goes into shell command lines as it stands, so it must be a single shell word.
const std::string kTool = FLITOOL_BINARY;

// What runShell hands back. A status of -1 means that the pipe could not be made or that the child
// did not exit by itself, for example because a signal ended it.
struct ShellRun {
    int status = -1;
    std::string output;
    long peakKiB = 0;  // the child's largest resident set
};

// Runs a shell command line with its standard error joined to its output,
// and measures the memory the commands it starts take at most.
ShellRun runShell(const std::string& command) {
    ShellRun r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    // The child joins both of its output streams to one pipe and becomes the shell; the parent
    // drains that pipe to its end, then collects the exit status and memory figures.
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. 127 is also what a shell returns for a command it cannot find,
        // and _exit leaves the test program's exit handlers and copied stdio buffers alone.
        _exit(127);
    }
    // The parent must drop its own write end first: while it stays open, the read loop below never
    // sees the end of the stream.
    close(fds[1]);
    char buf[4096];
    ssize_t n = 0;
    // Reading comes before waiting. A child that writes more than the pipe holds would otherwise
    // block on its output while the parent blocks on the child.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child and the descendants it waited for. getrusage with
    // RUSAGE_CHILDREN would give the largest of all children waited for so far, so an earlier,
    // bigger run would hide a later one.
    wait4(child, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKiB = usage.ru_maxrss;
    return r;
}

// Gives a FIFO, an endless device and a directory to the subcommands that read inputs. Each run
// has to end by itself with status 1 and the same reason in its output.
TEST(Inputs, OnlyRegularFilesAreRead) {
    const fs::path dir = flitool::testing::freshDir();
    // Nothing ever opens this FIFO for writing, so a tool that simply opened it for reading would
    // block.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string pipe = quoted(dir / "pipe");
    // `timeout` ends a run that waits for a writer that never comes.
    const std::string cases[] = {
        "info " + pipe,
        "info /dev/zero",
        "info " + quoted(dir),
        "bench " + pipe,
        "export /dev/zero " + quoted(dir / "frames"),
        "export " + pipe + " --gif " + quoted(dir / "out.gif"),
        "make -o " + quoted(dir / "out.fli") + " " + pipe,
        "make -o " + quoted(dir / "out.fli") + " /dev/zero",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        // When the time runs out, timeout returns 124, so a hanging run fails the status check
        // below instead of stalling the suite.
        const ShellRun run = runShell("timeout 60 " + kTool + " " + args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("not a regular file"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("plays cleanly"), std::string::npos) << run.output;
    }
    // Two of the cases name out.fli as their output, and a refused input must leave no bytes
    // there.
    EXPECT_EQ(flitool::testing::readBytes(dir / "out.fli"), Bytes{});
}

// A stream on standard input tells no size before it ends: it is read up
// to the cap and one byte more, and a second read of "-" gives the same
// bytes again. Each case runs in a child, whose standard input is the pipe.
TEST(Inputs, AStreamLongerThanTheCapIsRefused) {
    constexpr std::size_t kCap = 1000;
    // One length on each side of the limit: 1000 bytes must be accepted and 1001 refused.
    for (const std::size_t length : {kCap, kCap + 1}) {
        SCOPED_TRACE(length);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child reports through its exit code, since checks that fail in it would not reach
        // the parent's test result: 3 means the set-up failed, 1 that the long stream was not
        // refused as expected, 2 that the bytes were wrong or differed on the second read.
        if (child == 0) {
            int fds[2];
            const Bytes bytes(length, 7);
            // Both lengths fit in a pipe's buffer, so the write finishes before anything reads.
            // The write end is then closed so that the reader meets the end of the stream.
            if (pipe(fds) != 0 || write(fds[1], bytes.data(), bytes.size()) != ssize_t(length) ||
                close(fds[1]) != 0 || dup2(fds[0], STDIN_FILENO) < 0)
                _exit(3);
            std::string error;
            const auto first = flitool::readInputFile("-", kCap, "1000 bytes", error);
            if (length > kCap)
                _exit(!first && error == "is larger than 1000 bytes" ? 0 : 1);
            // The first call has drained the pipe by now, so equal bytes can come only from a copy
            // that was kept.
            const auto again = flitool::readInputFile("-", kCap, "1000 bytes", error);
            _exit(first && *first == bytes && again == first ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Puts 3 MiB of filler behind a valid film and checks that the reader's buffer follows the length
// of the frames, while the reported file size and trailing byte count still cover the whole file.
TEST(Inputs, AFliFileIsReadOnlyAsFarAsItsFramesGo) {
    const fs::path dir = flitool::testing::freshDir();
    Bytes fli = flitool::testing::encode(
        {flitool::testing::smoothPicture(0), flitool::testing::smoothPicture(1)});
    // The length of the header and frames together, before the filler is added.
    const std::size_t frames = fli.size();
    fli.resize(frames + (std::size_t{3} << 20), 0x55);
    flitool::testing::writeBytes(dir / "tail.fli", fli);
    Bytes notFli(std::size_t{2} << 20, 0);
    flitool::testing::writeBytes(dir / "zeros.fli", notFli);

    flitool::LoadedFli loaded;
    std::string error;
    ASSERT_TRUE(flitool::readFli((dir / "tail.fli").string(), loaded, error)) << error;
    EXPECT_EQ(loaded.fileSize, fli.size());
    // The bound grows with the frames and not with the tail; 65536 leaves room for reading a block
    // past the last frame.
    EXPECT_LT(loaded.bytes.size(), 2 * frames + 65536);
    // Two pictures give three frames, because the encoder adds a ring frame that leads from the
    // last picture back to the first.
    EXPECT_EQ(loaded.scan.frames.size(), 3u);
    EXPECT_EQ(loaded.scan.bytesAfter, std::size_t{3} << 20);
    // A file the walk reads to its end is held once, in a buffer of its
    // size: the last read does not grow it to a second copy.
    Bytes whole = flitool::testing::encode({flitool::testing::noisePicture(1),
                                            flitool::testing::noisePicture(2),
                                            flitool::testing::noisePicture(3)});
    flitool::testing::writeBytes(dir / "whole.fli", whole);
    flitool::LoadedFli held;
    ASSERT_TRUE(flitool::readFli((dir / "whole.fli").string(), held, error)) << error;
    EXPECT_EQ(held.bytes.size(), whole.size());
    // held() is compared with the file's size as well as size(), so spare capacity left by a
    // growing buffer would show up here.
    EXPECT_EQ(held.bytes.held(), whole.size());
    // readFli succeeds even on a file that is no FLI: what is wrong is told by the scan, not by
    // the return value. Using `loaded` again also checks that the results from tail.fli are
    // replaced.
    ASSERT_TRUE(flitool::readFli((dir / "zeros.fli").string(), loaded, error)) << error;
    EXPECT_LE(loaded.bytes.size(), 65536u);
    EXPECT_EQ(loaded.scan.failedCheck, cinaro::ReaderCheck::HeaderMagic);

    const auto info = flitool::testing::flitool("info " + quoted(dir / "tail.fli"));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("tail.fli: " + std::to_string(fli.size()) + " bytes"),
              std::string::npos);
    // 3145728 is 3 << 20, the length of the filler added above.
    EXPECT_NE(info.output.find("3145728 bytes after the last frame are never read"),
              std::string::npos)
        << info.output;
}

// Mapped or read, a FLI gives the same walk and the same report as the
// whole file in memory, wherever its walk stops.
TEST(Inputs, AFliMappedGivesWhatItsBytesGive) {
    const fs::path dir = flitool::testing::freshDir();
    const Bytes base = flitool::testing::encode({flitool::testing::noisePicture(1),
                                                 flitool::testing::noisePicture(2),
                                                 flitool::testing::noisePicture(3)});
    // Where the second frame starts: past the 128-byte file header and past the first frame, whose
    // chunk begins with its own size as a dword.
    const std::size_t second = 128 + flitool::testing::dword(base, 128);
    // Works on a copy, so each case differs from the valid film by its own change alone.
    const auto changed = [&](auto change) {
        Bytes b = base;
        change(b);
        return b;
    };
    const Bytes tail(100000, 0x55);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"whole", base},
        {"with a tail", changed([&](Bytes& b) { b.insert(b.end(), tail.begin(), tail.end()); })},
        {"cut in the ring frame", changed([](Bytes& b) { b.resize(b.size() - 1000); })},
        {"a bad magic at frame 2", changed([&](Bytes& b) {
             // Bytes 0 to 3 of a frame chunk are its size and bytes 4 and 5 its magic, so this
             // spoils the magic and leaves the size intact.
             b[second + 4] = 0;
             b.insert(b.end(), tail.begin(), tail.end());
         })},
        {"frame 2 over the size limit", changed([&](Bytes& b) {
             // The size is little-endian, so a 1 in its third byte makes it 65536 or more.
             b[second + 2] = 1;
             b.insert(b.end(), tail.begin(), tail.end());
         })},
        {"the header alone", Bytes(base.begin(), base.begin() + 128)},
        {"not a FLI", Bytes(base.size(), 0)},
        {"shorter than a header", Bytes(base.begin(), base.begin() + 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "in.fli";
        flitool::testing::writeBytes(path, c.file);
        std::string want;
        // The report on the complete bytes is the reference. It is written under the name
        // "in.fli", as the later ones are, so that the texts can be compared whole.
        const int wantStatus = flitool::writeInfoReport(c.file, "in.fli", want);
        // Mapped, read, and mapped with the walk left to the caller.
        for (const auto& [mapFrom, walkLater] :
             {std::pair{std::size_t{0}, false}, {SIZE_MAX, false}, {std::size_t{0}, true}}) {
            SCOPED_TRACE(walkLater ? "walked later" : mapFrom == 0 ? "mapped" : "read");
            // Declared inside the loop, so it is gone before the next case rewrites the file that
            // its bytes may be mapped from.
            flitool::LoadedFli fli;
            std::string error;
            // A threshold of 0 asks for mapping at any size, while SIZE_MAX rules it out for these
            // files.
            ASSERT_TRUE(flitool::readFli(path.string(), fli, error, mapFrom, walkLater)) << error;
            const cinaro::FliScan whole = cinaro::scanFli(c.file);
            // A walk is left pending only if it was asked for and the header is valid; without a
            // header there is nothing to walk, and the scan is final at once.
            EXPECT_EQ(fli.walk.has_value(), walkLater && whole.header.has_value());
            if (fli.walk) {
                // Until finishWalk runs, the scan holds no frames, so a caller that asked for a
                // later walk must finish it before using them.
                EXPECT_TRUE(fli.scan.frames.empty());
                ASSERT_TRUE(flitool::finishWalk(fli, error)) << error;
                EXPECT_FALSE(fli.walk);
            }
            // Only a file with a FLI header says how far the walk may reach.
            EXPECT_EQ(fli.bytes.mapped(), mapFrom == 0 && whole.header.has_value());
            EXPECT_EQ(fli.fileSize, c.file.size());
            // The loaded bytes may stop short of the file's end, so they are compared as a prefix
            // of it.
            EXPECT_TRUE(
                std::equal(fli.bytes.data(), fli.bytes.data() + fli.bytes.size(), c.file.begin()));
            EXPECT_EQ(fli.scan.frames.size(), whole.frames.size());
            EXPECT_EQ(fli.scan.stop, whole.stop);
            EXPECT_EQ(fli.scan.bytesAfter, whole.bytesAfter);
            std::string got;
            // The true file size is passed separately because fli.bytes may hold less than the
            // file; the report must not show the difference.
            EXPECT_EQ(flitool::writeInfoReport(fli.bytes, fli.fileSize, "in.fli", got), wantStatus);
            EXPECT_EQ(got, want);
        }
    }
}

// ---- GIF ----

class GifBuilder {
  public:
    // Starts a GIF with its logical screen and a global table in which entry i is the grey level
    // i. Calls to image() then append to it in order, and done() gives the finished file. Sizes
    // are not checked, so a test can declare whatever it likes.
    GifBuilder(unsigned width, unsigned height) {
        put("GIF89a");
        word(width);
        word(height);
        // A global table of 256 entries, grey levels.
        bytes_.insert(bytes_.end(), {0xF7, 0, 0});
        for (int i = 0; i < 256; ++i)
            bytes_.insert(bytes_.end(), 3, static_cast<std::uint8_t>(i));
    }
    // Appends an image at the top left corner with no colour table of its own. The codes are taken
    // as they are, so they may be broken, too short or too long for the declared size.
    GifBuilder& image(unsigned width, unsigned height, bool interlaced, const Bytes& codes) {
        bytes_.push_back(0x2C);
        word(0);
        word(0);
        word(width);
        word(height);
        bytes_.push_back(interlaced ? 0x40 : 0);
        // The LZW minimum code size. With 8, the clear code is 256, the end code 257 and the first
        // codes are 9 bits wide, which is what zeroCodes writes.
        bytes_.push_back(8);
        // A sub-block's length is a single byte, so the codes are cut into pieces of at most 255:
        // 600 bytes become 255, 255 and 90. Empty codes give no piece, just the terminator below.
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
            bytes_.push_back(static_cast<std::uint8_t>(n));
            bytes_.insert(bytes_.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                          codes.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        // A sub-block of length zero ends the image data.
        bytes_.push_back(0);
        return *this;
    }
    // Adds the trailer to a copy, so the builder itself stays open for more images.
    Bytes done() {
        Bytes out = bytes_;
        out.push_back(0x3B);
        return out;
    }

  private:
    void put(const char* text) { bytes_.insert(bytes_.end(), text, text + std::strlen(text)); }
    // Writes 16 bits, low byte first; higher bits are dropped, so 65535 is the largest side that
    // can be declared.
    void word(unsigned v) {
        bytes_.insert(bytes_.end(),
                      {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    }
    Bytes bytes_;
};

// Codes of 8-bit LZW that decode to at least `pixels` zeros in few bytes:
// each code names the string one longer than the last (0, 00, 000, ...).
Bytes zeroCodes(std::size_t pixels) {
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    int width = 9;
    // Packs codes from the lowest bit up. At most 7 bits stay behind after a call and a code has
    // at most 12, so the 32-bit accumulator cannot overflow. The lambda reads `width` by
    // reference, so a change of width applies from the next code on.
    auto put = [&](unsigned code) {
        acc |= code << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    std::size_t made = 0;
    while (made < pixels) {
        // The clear code goes out at the width in force before it, 12 bits after a full table, and
        // only then does the width fall back to 9. Swapping the two lines would put the decoder
        // out of step.
        put(256);  // clear
        width = 9;
        // The first code after a clear must be a plain value, here a single zero pixel.
        put(0);
        made += 1;
        // Each code is the one the decoder is just about to define, which stands for the previous
        // string plus its first pixel: 258 gives 2 zeros, 259 gives 3. A full table makes 1 + 2 +
        // ... + 3839 = 7370880 pixels out of 3839 codes and a clear.
        for (unsigned next = 258, length = 2; next < 4096 && made < pixels; ++next, ++length) {
            put(next);
            made += length;
            // After code 511 the next one is 512, which needs 10 bits, so the width grows here
            // just as the decoder's does. It stays at 12, the widest that GIF allows.
            if (next + 1 == (1u << width) && width < 12)
                ++width;
        }
    }
    put(257);
    // Writes out the last incomplete byte, its upper bits zero.
    if (bits > 0)
        out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

TEST(GifInput, TheLogicalScreenIsCheckedBeforeAnyImageIsRead) {
    // Its only image is broken: reading it first would report that instead.
    const Bytes gif = GifBuilder(65535, 65535).image(8192, 8192, false, {0xFF, 0xFF}).done();
    std::string error;
    std::size_t frames = 0;
    EXPECT_FALSE(flitool::composeGif(
        std::span<const std::uint8_t>(gif),
        [&](const flitool::Picture&, std::uint16_t) { ++frames; }, error));
    EXPECT_EQ(error, "has a logical screen of 65535x65535 pixels, not 320x200");
    // A refused file must not have handed a single picture to the callback.
    EXPECT_EQ(frames, 0u);
}

TEST(GifInput, MemoryStaysAtOneScreenWhateverTheImagesClaim) {
    const fs::path dir = flitool::testing::freshDir();
    // 33554432 pixels an image, which zeroCodes packs into five rounds of its code table.
    const Bytes codes = zeroCodes(std::size_t{8192} * 4096);
    GifBuilder bomb(320, 200);
    for (int n = 0; n < 4; ++n)
        bomb.image(8192, 4096, false, codes);
    flitool::testing::writeBytes(dir / "bomb.gif", bomb.done());
    flitool::testing::writeBytes(
        dir / "small.gif", GifBuilder(320, 200).image(320, 200, false, zeroCodes(64000)).done());

    // An ordinary one-image GIF run through the same command gives the baseline, so that the
    // comparison below leaves out what the program itself takes.
    const ShellRun small =
        runShell(kTool + " make -o " + quoted(dir / "small.fli") + " " + quoted(dir / "small.gif"));
    ASSERT_EQ(small.status, 0) << small.output;
    const ShellRun big =
        runShell(kTool + " make -o " + quoted(dir / "bomb.fli") + " " + quoted(dir / "bomb.gif"));
    ASSERT_EQ(big.status, 0) << big.output;
    // The low memory use counts only if the four images were really turned into frames.
    EXPECT_NE(big.output.find("4 frames"), std::string::npos) << big.output;
    // Held whole, the four images alone would take 128 MiB.
    EXPECT_LT(big.peakKiB - small.peakKiB, 48 * 1024)
        << big.peakKiB << " against " << small.peakKiB;
}

// An image without area is legal input here: it must parse to no pixels, pass through the
// interlaced row order without trouble, and still count as a frame.
TEST(GifInput, InterlacedImagesOfNoWidthOrHeight) {
    for (auto [width, height] : {std::pair{0u, 200u}, std::pair{320u, 0u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // Read from the lowest bit, the bytes 0x00 0x01 start with the 9-bit code 256, a clear.
        // The data thus holds no pixel and no end code.
        const Bytes gif = GifBuilder(320, 200).image(width, height, true, {0x00, 0x01}).done();
        flitool::GifFile parsed;
        std::string error;
        ASSERT_TRUE(flitool::parseGif(gif, parsed, error)) << error;
        EXPECT_TRUE(parsed.images[0].indices.empty());
        std::size_t frames = 0;
        EXPECT_TRUE(flitool::composeGif(
            std::span<const std::uint8_t>(gif),
            [&](const flitool::Picture&, std::uint16_t) { ++frames; }, error))
            << error;
        EXPECT_EQ(frames, 1u);
    }
}

// ---- PNG ----

Bytes pngChunk(const char* type, const Bytes& data, std::uint32_t declared) {
    // The length field, high byte first, comes from `declared` and not from the data, so that a
    // chunk can claim more than it carries.
    Bytes out = {static_cast<std::uint8_t>(declared >> 24),
                 static_cast<std::uint8_t>(declared >> 16),
                 static_cast<std::uint8_t>(declared >> 8), static_cast<std::uint8_t>(declared)};
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum runs over the type and the data but not over the length field, so a false
    // length does not change it.
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(),
                            static_cast<uInt>(data.size()));
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

TEST(PngInput, AChunkThatClaimsGigabytesCostsNothing) {
    const fs::path dir = flitool::testing::freshDir();
    const Bytes good = flitool::testing::pngOf(flitool::testing::smoothPicture(0));
    // Signature and IHDR, then a text chunk that declares 2^31 - 1 bytes.
    Bytes bomb(good.begin(), good.begin() + 33);
    // Just 780 bytes follow the claim, so the file ends long before the chunk does.
    Bytes text = pngChunk("tEXt", Bytes(780, 'a'), 0x7FFFFFFF);
    bomb.insert(bomb.end(), text.begin(), text.end());
    flitool::testing::writeBytes(dir / "bomb.png", bomb);
    // Allocations of more than 512 MiB fail (and the sanitizer says so).
    const std::string limit =
        kAddressSanitizer ? "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=512 "
                          : "ulimit -v 1048576; ";
    // The shell's limit of 1048576 KiB is 1 GiB, below the almost 2 GiB the chunk claims.
    // AddressSanitizer reserves far more address space than that for itself, hence the separate
    // setting for it.
    const ShellRun run = runShell(limit + kTool + " make -o " + quoted(dir / "out.fli") + " " +
                                  quoted(dir / "bomb.png"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("bomb.png: is not a readable PNG"), std::string::npos) << run.output;
    // The refusal has to be about the PNG. Either of these words would show that the tool had
    // tried to allocate the claimed size and failed.
    EXPECT_EQ(run.output.find("allocate"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("memory"), std::string::npos) << run.output;
}

TEST(PngInput, ReadingStopsAtTheLastRow) {
    // Rows of a palette picture, compressed up to a flush that leaves the
    // stream open, then a second IDAT that could only go on: what a reader
    // must not inflate. Its checksum is broken, so reading it at all fails.
    Bytes raw;
    // A row is a filter byte, 0 for none, and 320 indices, which makes 64200 bytes in all.
    for (int y = 0; y < 200; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 320; ++x)
            raw.push_back(static_cast<std::uint8_t>((x / 4 + y) & 255));
    }
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    // compressBound counts on a stream that is finished in one call; the extra 64 bytes leave room
    // for the marker of the flush.
    Bytes packed(compressBound(static_cast<uLong>(raw.size())) + 64);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    // A sync flush pushes out all rows given so far but writes no final block, so the stream looks
    // as if more were to come.
    ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);

    const Bytes good = flitool::testing::pngOf(flitool::testing::smoothPicture(0));
    Bytes png(good.begin(), good.begin() + 33);  // signature and IHDR
    Bytes palette(768);
    // Entry n is the grey level n, since i / 3 is the same for its three components.
    for (int i = 0; i < 768; ++i)
        palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i / 3);
    for (const Bytes& chunk : {pngChunk("PLTE", palette, 768),
                               pngChunk("IDAT", packed, static_cast<std::uint32_t>(packed.size()))})
        png.insert(png.end(), chunk.begin(), chunk.end());
    Bytes more = pngChunk("IDAT", Bytes(20000, 0xAA), 20000);
    // Flipping all bits of the last checksum byte makes a mismatch certain.
    more.back() ^= 0xFF;
    png.insert(png.end(), more.begin(), more.end());
    const Bytes end = pngChunk("IEND", {}, 0);
    png.insert(png.end(), end.begin(), end.end());

    flitool::ColourIndexer indexer;
    flitool::Picture picture;
    std::string error;
    ASSERT_TRUE(flitool::readPng(png, indexer, picture, error)) << error;
    // Column 100 of row 7 is 25 + 7 = 32.
    EXPECT_EQ(picture.pixels[320 * 7 + 100], (100 / 4 + 7) & 255);
    // The very last pixel, 79 + 199 = 278, wraps to 22; it shows that the rows were read right to
    // the end.
    EXPECT_EQ(picture.pixels[320 * 199 + 319], (319 / 4 + 199) & 255);
}

TEST(PngInput, APictureReadOverAnotherKeepsNoneOfItsPixels) {
    // The reader writes each picture over the last one's pixels: every
    // pixel must come from the new file, in both row orders, and a file
    // that breaks off leaves a whole picture behind.
    const flitool::Picture smooth = flitool::testing::smoothPicture(5);
    Bytes palette(768);
    // A Picture keeps its palette in DAC levels, while a PNG stores full 8-bit components.
    for (std::size_t i = 0; i < 768; ++i)
        palette[i] = cinaro::expandDacLevel(smooth.palette[i]);
    // Values from 0 to 15, as 4 bits can hold: sample 1000 is 7000 / 320 = 21, masked to 5. The
    // picture read back must hold these same numbers, not levels stretched to 8 bits.
    Bytes grey(64000);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>((i * 7 / 320) & 15);
    const struct {
        const char* name;
        Bytes png;
        Bytes pixels;
    } cases[] = {
        {"palette",
         flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_PALETTE, 8, smooth.pixels, palette),
         smooth.pixels},
        {"palette, interlaced",
         flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_PALETTE, 8, smooth.pixels, palette,
                                    true),
         smooth.pixels},
        {"grey of 4 bits, interlaced",
         flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_GRAY, 4, grey, {}, true), grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flitool::ColourIndexer indexer;
        // Starts from noise, so a pixel the reader fails to write would most likely differ from
        // the expected one.
        flitool::Picture picture = flitool::testing::noisePicture(9);
        std::string error;
        ASSERT_TRUE(flitool::readPng(c.png, indexer, picture, error)) << error;
        // Compared inside EXPECT_TRUE so that a failure does not print the pixel vectors.
        EXPECT_TRUE(picture.pixels == c.pixels);

        const Bytes cut(c.png.begin(),
                        c.png.begin() + static_cast<std::ptrdiff_t>(c.png.size() / 2));
        EXPECT_FALSE(flitool::readPng(cut, indexer, picture, error));
        // After the failed read the pixels may be a mixture, so their count alone is checked.
        EXPECT_EQ(picture.pixels.size(), cinaro::kPixelCount);
    }
}

TEST(PngInput, SizesOtherThanTheScreenAreRefusedFromTheHeader) {
    const Bytes good = flitool::testing::pngOf(flitool::testing::smoothPicture(0));
    flitool::ColourIndexer indexer;
    flitool::Picture picture;
    // One size is absurd and one misses by a single column, so the check has to be for the exact
    // size.
    for (auto [width, height] : {std::pair{1000000u, 1000000u}, std::pair{321u, 200u}}) {
        Bytes forged = good;
        // Width and height are big-endian at offsets 16 and 20; 1000000 becomes 00 0F 42 40. The
        // IHDR checksum is left as it was, so the size has to be reported before a mismatch there
        // can end the read.
        for (int i = 0; i < 4; ++i) {
            forged[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
            forged[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
        }
        std::string error;
        EXPECT_FALSE(flitool::readPng(forged, indexer, picture, error));
        EXPECT_EQ(error, "is " + std::to_string(width) + "x" + std::to_string(height) +
                             " pixels, not 320x200");
    }
}

TEST(PngInput, IndicesPastAShortPaletteAreNamedInAWarning) {
    const fs::path dir = flitool::testing::freshDir();
    Bytes samples(64000, 1);
    // Both 200 and 7 lie past the four entries below; the one warning names 200, the higher.
    samples[1234] = 200;
    samples[4321] = 7;
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    flitool::testing::writeBytes(
        dir / "short.png",
        flitool::testing::pngBytes(320, 200, PNG_COLOR_TYPE_PALETTE, 8, samples, palette));
    const auto run = flitool::testing::flitool("make -o " + quoted(dir / "out.fli") + " " +
                                               quoted(dir / "short.png"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("short.png: warning: pixels use index 200, past the 4-entry palette"),
              std::string::npos)
        << run.output;
    const flitool::testing::Played played =
        flitool::testing::play(flitool::testing::readBytes(dir / "out.fli"));
    ASSERT_FALSE(played.pictures.empty());
    // The index survives as it was, and the first component of its missing palette entry reads as
    // 0.
    EXPECT_EQ(played.pictures[0].pixels[1234], 200);
    EXPECT_EQ(played.pictures[0].palette[3 * 200], 0);
}

// ---- PNG inputs of any size, for FLC files ----

// A PNG's signature and IHDR declaring `width` x `height`, then a broken
// IDAT: decoding it at all fails, so only a check of the header alone can
// name the size.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    const Bytes good = flitool::testing::pngBytes(3, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(6, 9));
    Bytes png(good.begin(), good.begin() + 8);
    // The 13 data bytes of IHDR, without the length and type before them or the checksum after;
    // pngChunk computes a fresh checksum once the size is changed.
    Bytes ihdr(good.begin() + 16, good.begin() + 29);
    for (int i = 0; i < 4; ++i) {
        ihdr[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        ihdr[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    for (const Bytes& chunk : {pngChunk("IHDR", ihdr, 13), pngChunk("IDAT", Bytes(64, 0xAA), 64)})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

TEST(AnySizePngInput, SizesOverTheCapAreRefusedFromTheHeader) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::string error;
    };
    // The first two cases exceed the limit on one side alone, so each side has to be checked for
    // itself.
    const Case cases[] = {
        {8193, 1, "is 8193x1 pixels, over the 8192x8192 limit"},
        {1, 8193, "is 1x8193 pixels, over the 8192x8192 limit"},
        {1000000, 1000000, "is 1000000x1000000 pixels, over the 8192x8192 limit"},
        // Within the cap the size passes, and the broken data is found.
        {8192, 8192, "is not a readable PNG"},
    };
    for (const Case& c : cases) {
        cinaro::FlcPicture picture;
        std::string error;
        EXPECT_FALSE(flitool::readPngAnySize(pngHeaderOnly(c.width, c.height), picture, error));
        // Compares just the beginning, which leaves room for further detail after the expected
        // text.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

TEST(AnySizePngInput, TheWidestPictureOfTheDeepestKindIsRead) {
    // 16-bit red, green, blue and alpha, 8 bytes a pixel: rows of 64 KiB,
    // the most the FLC cap allows.
    constexpr int kWidth = cinaro::kFlcMaxSide;
    // pngBytes steps one byte a sample from row to row, so rows overlap in
    // `samples`; what matters is that it holds few colours and is long
    // enough for the last row.
    Bytes samples(std::size_t{kWidth} * 8 * 2);
    // In the first row this sets the high byte of red in one pixel out of three and leaves the
    // rest zero.
    for (std::size_t i = 0; i < samples.size(); i += 24)
        samples[i] = 0xFF;
    const Bytes png = flitool::testing::pngBytes(kWidth, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, samples);
    // Stops here if no PNG was made, so that the failure is not blamed on the reader.
    ASSERT_FALSE(png.empty());
    cinaro::FlcPicture picture;
    std::string error;
    ASSERT_TRUE(flitool::readPngAnySize(png, picture, error)) << error;
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, 2);
}

TEST(AnySizePngInput, IndicesPastAShortPaletteAreNamedInAWarning) {
    const fs::path dir = flitool::testing::freshDir();
    Bytes samples(37 * 23, 1);
    samples[100] = 200;
    // Index 3 is the last of the four entries and must not count as past the palette.
    samples[200] = 3;
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    flitool::testing::writeBytes(
        dir / "short.png",
        flitool::testing::pngBytes(37, 23, PNG_COLOR_TYPE_PALETTE, 8, samples, palette));
    const auto run = flitool::testing::flitool("make -o " + quoted(dir / "out.flc") + " " +
                                               quoted(dir / "short.png"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("flitool make: " + (dir / "short.png").string() +
                              ": warning: pixels use index 200, past the 4-entry palette"),
              std::string::npos)
        << run.output;
    // Shown black, as the warning says.
    ASSERT_EQ(
        flitool::testing::flitool("export " + quoted(dir / "out.flc") + " " + quoted(dir / "out"))
            .status,
        0);
    cinaro::FlcPicture frame;
    std::string error;
    ASSERT_TRUE(flitool::readPngAnySize(flitool::testing::readBytes(dir / "out" / "frame-0001.png"),
                                        frame, error))
        << error;
    ASSERT_EQ(frame.pixels.size(), samples.size());
    // Follows the pixel through the exported frame's own palette, so the check does not depend on
    // which index the colour ended up with.
    const std::uint8_t* shown = frame.palette.data() + 3 * frame.pixels[100];
    EXPECT_EQ(shown[0] | shown[1] | shown[2], 0);
    // A full palette gets no warning.
    samples[100] = 2;
    // The highest index is now 3, still within the four entries.
    flitool::testing::writeBytes(
        dir / "full.png",
        flitool::testing::pngBytes(37, 23, PNG_COLOR_TYPE_PALETTE, 8, samples, palette));
    const auto clean = flitool::testing::flitool("make -o " + quoted(dir / "full.flc") + " " +
                                                 quoted(dir / "full.png"));
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_EQ(clean.output.find("warning"), std::string::npos) << clean.output;
}

TEST(AnySizePngInput, ASizeOtherThanTheFirstPicturesIsRefusedFromTheHeader) {
    const fs::path dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(
        dir / "first.png", flitool::testing::pngBytes(3, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes(6, 9)));
    flitool::testing::writeBytes(dir / "other.png", pngHeaderOnly(4000, 4000));
    // Has the right size but broken data: it must get past the size check and fail in decoding,
    // which shows that the two refusals are told apart.
    flitool::testing::writeBytes(dir / "same.png", pngHeaderOnly(3, 2));
    struct Case {
        const char* second;
        std::string message;
    };
    const Case cases[] = {
        {"other.png", "other.png: is 4000x4000 pixels, but " + (dir / "first.png").string() +
                          " is 3x2: every picture must have the same size"},
        {"same.png", "same.png: is not a readable PNG"},
    };
    for (const Case& c : cases) {
        const auto run =
            flitool::testing::flitool("make -o " + quoted(dir / "out.flc") + " " +
                                      quoted(dir / "first.png") + " " + quoted(dir / c.second));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // Neither run may leave an output file behind, although the first picture was good both times.
    EXPECT_FALSE(fs::exists(dir / "out.flc"));
}

TEST(Memory, RunningOutEndsWithAMessageAndStatusOne) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator aborts instead of throwing";
    // The limit of 20480 KiB is 20 MiB, between what start-up and the export need. At scale 16,
    // 320x200 becomes 5120x3200, or 16384000 pixels.
    const fs::path dir = flitool::testing::freshDir();
    flitool::testing::writeBytes(dir / "in.fli",
                                 flitool::testing::encode({flitool::testing::noisePicture(1)}));
    // Start-up fits in 12 MiB of address space; a 5120x3200 GIF of noise
    // needs more than 30 MiB.
    const ShellRun run =
        runShell("ulimit -v 20480; " + kTool + " export " + quoted(dir / "in.fli") + " --gif " +
                 quoted(dir / "out.gif") + " --scale 16");
    EXPECT_EQ(run.status, 1) << run.output;
    // The message together with status 1 shows that the failed allocation was caught and did not
    // end the program with a signal.
    EXPECT_NE(run.output.find("flitool: out of memory"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
}

}  // namespace

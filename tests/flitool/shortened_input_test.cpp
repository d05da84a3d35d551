// Input files that another process shortens while flitool holds them
// mapped: the reads go on over zeros, the reader learns of it and the
// command fails; faults anywhere else still end the process as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/flitool_support/flitool_test_util.h"
#include "tests/flitool_support/make_test_support.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/files/input_file.h"

namespace {

namespace fs = std::filesystem;
using flitool::testing::Bytes;

using flitool::testing::kAddressSanitizer;

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

fs::path filled(const fs::path& path, std::size_t size) {
    return flitool::testing::writeFile(path, Bytes(size, 0xAB));
}

// Every byte of `bytes`, read one by one as a decoder would.
Bytes readAll(const flitool::InputBytes& bytes) {
    Bytes out(bytes.size());
    const volatile std::uint8_t* from = bytes.data();
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = from[i];
    return out;
}

// A FLI of twenty noise pictures, long enough to be mapped.
Bytes mappedFli() {
    std::vector<flitool::Picture> pictures;
    for (std::uint32_t n = 1; n <= 20; ++n)
        pictures.push_back(flitool::testing::noisePicture(n));
    return flitool::testing::encode(pictures);
}

flitool::InputBytes mapped(const fs::path& path) {
    flitool::InputFile in;
    flitool::InputBytes bytes;
    std::string error;
    EXPECT_TRUE(in.open(path.string(), error)) << error;
    EXPECT_TRUE(in.readFromStart(static_cast<std::size_t>(in.size()), bytes, error, 0)) << error;
    EXPECT_TRUE(bytes.mapped());
    return bytes;
}

TEST(ShortenedInput, ReadsPastTheNewEndGiveZerosAndTheOwnerIsTold) {
    const fs::path dir = flitool::testing::freshDir("files");
    const std::size_t size = 6 * kPage + 100;
    const struct {
        const char* name;
        std::size_t newSize;
        bool faults;  // whether a page past the new end is read
    } cases[] = {
        {"to nothing", 0, true},
        {"inside a page", 2 * kPage + 10, true},
        {"at a page's end", 3 * kPage, true},
        {"inside the last page", size - 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = filled(dir / "shortened", size);
        const fs::path other = filled(dir / "untouched", 3 * kPage);
        const flitool::InputBytes bytes = mapped(path);
        const flitool::InputBytes kept = mapped(other);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_FALSE(bytes.shortened());

        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.newSize)), 0);
        const Bytes seen = readAll(bytes);
        Bytes want(size, 0);
        std::fill_n(want.begin(), c.newSize, 0xAB);
        EXPECT_EQ(seen, want);
        EXPECT_EQ(bytes.faulted(), c.faults);
        EXPECT_TRUE(bytes.shortened());
        // The fault was this mapping's alone.
        EXPECT_EQ(readAll(kept), Bytes(3 * kPage, 0xAB));
        EXPECT_FALSE(kept.shortened());
    }
}

volatile sig_atomic_t atTheRawMapping = 0;

// A fault at a mapping that is not ours: raw, beside the guarded ones.
[[noreturn]] void faultOutsideTheMappings(const fs::path& dir) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const fs::path guarded = filled(dir / "guarded", 4 * kPage);
    const flitool::InputBytes bytes = mapped(guarded);
    truncate(guarded.c_str(), 0);
    readAll(bytes);
    if (!bytes.faulted())
        _exit(3);

    const fs::path raw = filled(dir / "raw", 4 * kPage);
    const int fd = open(raw.c_str(), O_RDONLY);
    void* at = mmap(nullptr, 4 * kPage, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED)
        _exit(4);
    truncate(raw.c_str(), 0);
    atTheRawMapping = 1;
    const volatile std::uint8_t* from = static_cast<const std::uint8_t*>(at);
    std::fprintf(stderr, "read %d\n", from[kPage]);
    _exit(5);
}

TEST(ShortenedInputDeathTest, AFaultElsewhereGoesToTheHandlerThatWasThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = flitool::testing::freshDir("files");
    EXPECT_EXIT(
        {
            struct sigaction before {};
            before.sa_handler = [](int) { _exit(atTheRawMapping ? 42 : 43); };
            sigemptyset(&before.sa_mask);
            sigaction(SIGBUS, &before, nullptr);
            faultOutsideTheMappings(dir);
        },
        ::testing::ExitedWithCode(42), "");
    // With no handler of the program's own, the sanitizer's report or the
    // default action: the process ends by the fault.
    if (kAddressSanitizer)
        EXPECT_DEATH(faultOutsideTheMappings(dir), "AddressSanitizer");
    else
        EXPECT_EXIT(faultOutsideTheMappings(dir), ::testing::KilledBySignal(SIGBUS), "");
}

// export writes its output into a pipe that holds one page, so that it is
// still on the first frames when the test has read a byte and shortens the
// file; it then fails, whatever the place of the new end.
TEST(ShortenedInput, ExportFailsWhenItsFileIsShortenedMeanwhile) {
    const fs::path dir = flitool::testing::freshDir("files");
    const Bytes fli = mappedFli();
    ASSERT_GE(fli.size(), flitool::kMapFrom);
    const struct {
        const char* name;
        std::size_t newSize;
    } cases[] = {
        {"to its header", 128},
        {"by a few bytes", fli.size() - 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = flitool::testing::writeFile(dir / "in.fli", fli);
        const fs::path errors = dir / "errors.txt";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(kPage)), 0);
        const pid_t child = fork();
        if (child == 0) {
            dup2(fds[1], 1);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            close(fds[0]);
            close(fds[1]);
            execl(FLITOOL_BINARY, FLITOOL_BINARY, "--quiet", "export", input.c_str(), "-",
                  "--format", "apng", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::uint8_t byte = 0;
        ASSERT_EQ(read(fds[0], &byte, 1), 1);
        ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(c.newSize)), 0);
        std::vector<std::uint8_t> rest(1 << 16);
        while (read(fds[0], rest.data(), rest.size()) > 0) {
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const Bytes said = flitool::testing::readBytes(errors);
        EXPECT_EQ(std::string(said.begin(), said.end()),
                  "flitool export: " + input.string() + ": changed while it was being read\n");
    }
}

// A walk left to its reader (bench's first pass) goes on over zeros once
// the file is shortened under it; ending the walk tells of the change,
// never of a frame that the zeros seem to break.
TEST(ShortenedInput, AWalkLeftToTheReaderEndsWithTheChange) {
    const fs::path dir = flitool::testing::freshDir("files");
    const Bytes fli = mappedFli();
    ASSERT_GE(fli.size(), flitool::kMapFrom);
    for (const std::size_t newSize : {std::size_t{128}, fli.size() / 2, fli.size() - 5}) {
        SCOPED_TRACE(newSize);
        const fs::path input = flitool::testing::writeFile(dir / "in.fli", fli);
        flitool::LoadedFli loaded;
        std::string error;
        ASSERT_TRUE(flitool::readFli(input.string(), loaded, error, flitool::kMapFrom, true))
            << error;
        ASSERT_TRUE(loaded.walk);
        ASSERT_TRUE(loaded.walk->step());
        ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(newSize)), 0);
        // Each frame read whole, as the decoder would read it.
        Bytes seen;
        while (loaded.walk->step()) {
            const auto frame = loaded.walk->scan().frames.back().bytes;
            seen.insert(seen.end(), frame.begin(), frame.end());
        }
        EXPECT_FALSE(flitool::finishWalk(loaded, error));
        EXPECT_EQ(error, flitool::kChangedWhileRead);
    }
}

}  // namespace

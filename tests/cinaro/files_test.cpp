// The file layer on real files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cinaro/pc/dos_files.h"
#include "cinaro/pc/posix/posix_files.h"
#include "cinaro/pc/spare_routines.h"

namespace cinaro::testing {
namespace {

namespace fs = std::filesystem;
using cinaro::BlockFunction;
using cinaro::FileHandle;
using cinaro::kNoFile;

// Each instance has a fresh directory and removes it with all its contents when it goes. The tests
// declare it ahead of the file system they use, so it is destroyed after that one.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "cinaro-files-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    // Makes the file, or empties one of the same name, and fills it so that any byte can be
    // checked from its position: byte i holds i * 7 + 3 modulo 256, which gives 3, 10, 17, 24 and
    // so on. The stream is closed on return, so the contents are on disk before a test opens the
    // file.
    std::string file(const std::string& name, std::size_t size = 0) const {
        std::string p = (path_ / name).string();
        std::ofstream out(p, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            out.put(static_cast<char>(i * 7 + 3));
        }
        return p;
    }
    // Only builds the name and creates nothing, for entries that must be missing or that the test
    // makes itself.
    std::string path(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// The POSIX layer with every host transfer recorded.
class Recording final : public cinaro::FileSystem {
  public:
    // One host transfer as it was asked for: the count is the number of bytes requested, not the
    // number that came back.
    struct Call {
        std::uint16_t count;
        std::ptrdiff_t offsetInBuffer;
    };
    std::vector<Call> calls;
    // Has to point at the start of the caller's buffer before the first transfer, because offsets
    // are taken as a pointer difference from it.
    const std::uint8_t* base = nullptr;
    cinaro::PosixFileSystem posix;

    FileHandle open(const char* n, std::uint8_t m) override { return posix.open(n, m); }
    FileHandle create(const char* n) override { return posix.create(n); }
    bool close(FileHandle h) override { return posix.close(h); }
    std::int32_t transfer(FileHandle h, BlockFunction f, std::uint8_t* b,
                          std::uint16_t c) override {
        // Noted before the call is passed on, so a transfer that fails or comes back short is
        // recorded too.
        calls.push_back({c, b - base});
        return posix.transfer(h, f, b, c);
    }
    std::int64_t seek(FileHandle h, std::int32_t o, std::uint8_t origin) override {
        return posix.seek(h, o, origin);
    }
    bool remove(const char* n) override { return posix.remove(n); }
    bool rename(const char* a, const char* b) override { return posix.rename(a, b); }
};

TEST(Files, OnlyRegularFilesOpen) {
    TempDir dir;
    cinaro::PosixFileSystem files;
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path("sub"));
    // A FIFO would block an open for reading until a writer comes; it must
    // fail at once instead.
    for (const std::string& name :
         {dir.path("missing"), dir.path("sub"), fifo, std::string("/dev/null"), std::string("")}) {
        EXPECT_EQ(cinaro::fileOpen(files, name.c_str(), cinaro::kAccessRead), kNoFile) << name;
    }
    // An empty regular file does open, so having no contents is no ground for refusal. Reading
    // from it gives 0, the plain end of the file, and not an error.
    FileHandle h = cinaro::fileOpen(files, dir.file("empty").c_str(), cinaro::kAccessRead);
    ASSERT_NE(h, kNoFile);
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(cinaro::fileBlockIo(files, h, buffer, 16, BlockFunction::Read), 0);
    cinaro::fileClose(files, h);
}

TEST(Files, HandleZeroIsNeverGivenOutEvenWithStandardInputClosed) {
    TempDir dir;
    std::string name = dir.file("a", 4);
    cinaro::PosixFileSystem files;
    // POSIX gives a new descriptor the lowest free number, so once 0 is closed the next open
    // receives it. The duplicate keeps the real standard input, to be put back at the end.
    int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    FileHandle h = cinaro::fileOpen(files, name.c_str(), cinaro::kAccessRead);
    // The descriptor is 0, the handle is not.
    EXPECT_EQ(h, 1);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(cinaro::fileBlockIo(files, h, buffer, 4, BlockFunction::Read), 4);
    // The second byte of the pattern, 1 * 7 + 3.
    EXPECT_EQ(buffer[1], 10);
    cinaro::fileClose(files, h);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    // dup2 leaves close-on-exec clear on the descriptor it makes, so child processes get standard
    // input again as before.
    EXPECT_EQ(::fcntl(0, F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Files, OpenedFilesAreNotInheritedByChildren) {
    TempDir dir;
    cinaro::PosixFileSystem files;
    FileHandle h = cinaro::fileOpen(files, dir.file("a", 1).c_str(), cinaro::kAccessRead);
    ASSERT_NE(h, kNoFile);
    // A handle is the descriptor plus one, so one is taken off before asking the host for the
    // flag.
    EXPECT_NE(::fcntl(h - 1, F_GETFD) & FD_CLOEXEC, 0);
    cinaro::fileClose(files, h);
}

TEST(Files, ReadsGoInPiecesOf0xC000AndTheTotalTellsAShortRead) {
    TempDir dir;
    // `total` is what the read must return, and `pieces` lists the counts that must be requested
    // from the host, in order.
    struct Case {
        std::size_t fileSize;
        std::int32_t count;
        std::int32_t total;
        std::vector<std::uint16_t> pieces;
    };
    // A full first piece is followed by a request for what is left of the count, here 65041 -
    // 49152 = 15889, even where the file has only 5 more bytes. A count of zero or below makes no
    // host call at all.
    const Case cases[] = {
        // The largest frame body: 49,152 bytes, then the rest.
        {65041, 65041, 65041, {0xC000, 65041 - 0xC000}},
        // The end of the file comes in the first piece: no second call.
        {1000, 65041, 1000, {0xC000}},
        // Exactly one piece, then a short second one.
        {0xC000 + 5, 65041, 0xC000 + 5, {0xC000, 65041 - 0xC000}},
        {10, 0, 0, {}},
        {10, -5, 0, {}},
    };
    for (const Case& c : cases) {
        Recording files;
        // Larger than every count in the table, so the buffer's size never shortens a read here.
        std::vector<std::uint8_t> buffer(65058);
        files.base = buffer.data();
        FileHandle h =
            cinaro::fileOpen(files, dir.file("f", c.fileSize).c_str(), cinaro::kAccessRead);
        ASSERT_NE(h, kNoFile);
        EXPECT_EQ(cinaro::fileBlockIo(files, h, buffer, c.count, BlockFunction::Read), c.total);
        std::vector<std::uint16_t> pieces;
        for (std::size_t i = 0; i < files.calls.size(); ++i) {
            pieces.push_back(files.calls[i].count);
            // A second piece is only asked for after a full first one, so piece i starts at i *
            // 0xC000: the second at byte 49,152 of the buffer.
            EXPECT_EQ(files.calls[i].offsetInBuffer, static_cast<std::ptrdiff_t>(i) * 0xC000);
        }
        EXPECT_EQ(pieces, c.pieces) << c.fileSize << " " << c.count;
        // With nothing read there is no last byte, and the index would be -1. Otherwise the last
        // byte shows that the data landed where it belongs: for a total of 1000 it is 999 * 7 + 3
        // = 6996, which is 84 modulo 256.
        if (c.total > 0) {
            EXPECT_EQ(buffer[static_cast<std::size_t>(c.total - 1)],
                      static_cast<std::uint8_t>((c.total - 1) * 7 + 3));
        }
        cinaro::fileClose(files, h);
    }
}

TEST(Files, AReadNeverRunsPastTheBuffer) {
    TempDir dir;
    cinaro::PosixFileSystem files;
    FileHandle h = cinaro::fileOpen(files, dir.file("f", 100).c_str(), cinaro::kAccessRead);
    std::vector<std::uint8_t> buffer(40);
    // The file and the count both allow 100 bytes, so the 40 can only come from the size of the
    // buffer.
    EXPECT_EQ(cinaro::fileBlockIo(files, h, buffer, 100, BlockFunction::Read), 40);
    cinaro::fileClose(files, h);
}

TEST(Files, SeeksFromTheStartAndTheCurrentPosition) {
    TempDir dir;
    cinaro::PosixFileSystem files;
    FileHandle h = cinaro::fileOpen(files, dir.file("f", 300).c_str(), cinaro::kAccessRead);
    std::vector<std::uint8_t> buffer(200);
    cinaro::fileBlockIo(files, h, buffer, 130, BlockFunction::Read);
    EXPECT_EQ(cinaro::fileSeek(files, h, 0, cinaro::kSeekCurrent), 130);
    // Asking for the position does not move it.
    EXPECT_EQ(cinaro::fileSeek(files, h, 0, cinaro::kSeekCurrent), 130);
    // Byte 7 of the pattern is 52; reading it below shows that the seek moved the real file
    // position and did not just return the number. That read leaves the position at 8, so going
    // back by 10 would end at -2.
    EXPECT_EQ(cinaro::fileSeek(files, h, 7, cinaro::kSeekStart), 7);
    cinaro::fileBlockIo(files, h, buffer, 1, BlockFunction::Read);
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(7 * 7 + 3));
    // Before the start of the file.
    EXPECT_EQ(cinaro::fileSeek(files, h, -10, cinaro::kSeekCurrent), -1);
    EXPECT_EQ(cinaro::fileSeek(files, h, -1, cinaro::kSeekStart), -1);
    EXPECT_EQ(cinaro::fileSeek(files, h, 0, cinaro::kSeekEnd), 300);
    cinaro::fileClose(files, h);
    // A closed handle is answered with -1, the same as no file at all.
    EXPECT_EQ(cinaro::fileSeek(files, h, 0, cinaro::kSeekCurrent), -1);
    EXPECT_EQ(cinaro::fileSeek(files, kNoFile, 0, cinaro::kSeekCurrent), -1);
}

TEST(Files, PositionsBeyondFourGibibytesCannotBeReported) {
    TempDir dir;
    std::string name = dir.file("sparse");
    // truncate lengthens the file without writing data, so it takes up hardly any disk space where
    // sparse files are supported. The size is 4,294,967,306; cut to 32 bits it would pass for
    // position 10, so the seek to the end has to fail instead.
    ASSERT_EQ(::truncate(name.c_str(), (std::int64_t{1} << 32) + 10), 0);
    cinaro::PosixFileSystem files;
    FileHandle h = cinaro::fileOpen(files, name.c_str(), cinaro::kAccessRead);
    ASSERT_NE(h, kNoFile);
    EXPECT_EQ(cinaro::fileSeek(files, h, 0, cinaro::kSeekEnd), -1);
    cinaro::fileClose(files, h);
}

TEST(Files, ClosesIgnoreFailures) {
    // A host whose closes all fail: the layer asks once, never again (a retry
    // could close a descriptor opened meanwhile), and goes on.
    struct Refusing final : cinaro::FileSystem {
        // Keeps every handle in order, so that a second attempt at the same close would show up as
        // an extra entry.
        std::vector<FileHandle> closes;
        FileHandle open(const char*, std::uint8_t) override { return kNoFile; }
        FileHandle create(const char*) override { return kNoFile; }
        bool close(FileHandle h) override {
            closes.push_back(h);
            return false;
        }
        std::int32_t transfer(FileHandle, BlockFunction, std::uint8_t*, std::uint16_t) override {
            return -1;
        }
        std::int64_t seek(FileHandle, std::int32_t, std::uint8_t) override { return -1; }
        bool remove(const char*) override { return false; }
        bool rename(const char*, const char*) override { return false; }
    } refusing;
    // The handles 5 and 6 stand for no file; the fake only writes them down.
    cinaro::fileClose(refusing, 5);
    cinaro::fileCloseIfOpen(refusing, 6);
    EXPECT_EQ(refusing.closes, (std::vector<FileHandle>{5, 6}));

    // On the host: closes of a handle never opened, of no file and of a file
    // already closed fail there, and leave a file that is open readable.
    TempDir dir;
    cinaro::PosixFileSystem files;
    const std::string name = dir.file("a.fli", 4);
    // The same file is opened twice so that one handle can be closed while the other stays in use.
    const FileHandle open = cinaro::fileOpen(files, name.c_str(), cinaro::kAccessRead);
    const FileHandle closed = cinaro::fileOpen(files, name.c_str(), cinaro::kAccessRead);
    ASSERT_NE(open, kNoFile);
    ASSERT_NE(closed, kNoFile);
    EXPECT_TRUE(files.close(closed));
    for (const FileHandle handle : {FileHandle{0x7FFF}, kNoFile, closed}) {
        // The direct call shows that the host really does report a failure, which the two layer
        // functions after it have to swallow.
        EXPECT_FALSE(files.close(handle)) << handle;
        cinaro::fileClose(files, handle);
        cinaro::fileCloseIfOpen(files, handle);
    }
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(cinaro::fileBlockIo(files, open, buffer, 4, BlockFunction::Read), 4);
    // All four bytes of the pattern arrive from the start, so the failed closes neither closed the
    // other handle nor moved its position.
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{3, 10, 17, 24}));
    cinaro::fileClose(files, open);
}

TEST(Files, CloseIfOpenClosesOnlyARealHandle) {
    struct Counting final : cinaro::FileSystem {
        int closes = 0;
        FileHandle open(const char*, std::uint8_t) override { return kNoFile; }
        FileHandle create(const char*) override { return kNoFile; }
        // Counts the call and reports success in one expression, since the count is above 0 after
        // the increment.
        bool close(FileHandle) override { return ++closes > 0; }
        std::int32_t transfer(FileHandle, BlockFunction, std::uint8_t*, std::uint16_t) override {
            return -1;
        }
        std::int64_t seek(FileHandle, std::int32_t, std::uint8_t) override { return -1; }
        bool remove(const char*) override { return false; }
        bool rename(const char*, const char*) override { return false; }
    } files;
    cinaro::fileCloseIfOpen(files, kNoFile);
    EXPECT_EQ(files.closes, 0);
    // Any handle other than kNoFile is passed on; whether it was ever opened is not looked at.
    cinaro::fileCloseIfOpen(files, 3);
    EXPECT_EQ(files.closes, 1);
}

TEST(Files, CreateWriteExistsRenameDelete) {
    TempDir dir;
    cinaro::PosixFileSystem files;
    std::string a = dir.path("a.fli");
    std::string b = dir.path("b.fli");
    EXPECT_EQ(cinaro::fileExists(files, a.c_str()), 0);
    FileHandle h = cinaro::fileCreate(files, a.c_str());
    ASSERT_NE(h, kNoFile);
    std::vector<std::uint8_t> data = {1, 2, 3};
    EXPECT_EQ(cinaro::fileBlockIo(files, h, data, 3, BlockFunction::Write), 3);
    cinaro::fileClose(files, h);
    // Size and existence are asked of the standard library, so the layer's results are checked
    // against an independent view.
    EXPECT_EQ(fs::file_size(a), 3u);
    EXPECT_EQ(cinaro::fileExists(files, a.c_str()), 1);
    // Creating again truncates.
    h = cinaro::fileCreate(files, a.c_str());
    cinaro::fileClose(files, h);
    EXPECT_EQ(fs::file_size(a), 0u);
    // Not onto a directory.
    fs::create_directory(dir.path("d"));
    EXPECT_EQ(cinaro::fileCreate(files, dir.path("d").c_str()), kNoFile);

    EXPECT_EQ(cinaro::fileRename(files, a.c_str(), b.c_str()), 1);
    EXPECT_EQ(cinaro::fileExists(files, a.c_str()), 0);
    EXPECT_EQ(cinaro::fileExists(files, b.c_str()), 1);
    // Renaming onto an existing file fails and loses neither.
    std::string c = dir.file("c.fli", 5);
    // A plain POSIX rename would silently replace the target. Here the call has to return 0, with
    // the target still 5 bytes long and the source still in place.
    EXPECT_EQ(cinaro::fileRename(files, b.c_str(), c.c_str()), 0);
    EXPECT_EQ(fs::file_size(c), 5u);
    EXPECT_TRUE(fs::exists(b));

    EXPECT_EQ(cinaro::fileDelete(files, b.c_str()), 1);
    // The first delete took the file away, so the second finds nothing and returns 0.
    EXPECT_EQ(cinaro::fileDelete(files, b.c_str()), 0);
    // The C library's remove would delete an empty directory such as this one on POSIX; the layer
    // has to refuse it.
    EXPECT_EQ(cinaro::fileDelete(files, dir.path("d").c_str()), 0);
}

}  // namespace
}  // namespace cinaro::testing

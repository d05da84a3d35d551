#include "tools/flitool/files/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace flitool {

namespace {

// Standard input as every open of "-" sees it. A command may open it more
// than once (a look at the magic, then the whole), and a stream cannot be
// read twice, so its bytes are kept here as they come.
struct StandardInput {
    bool looked = false;
    bool regular = false;
    std::uint64_t start = 0;  // where a regular file stood when first opened
    std::uint64_t size = 0;   // of a regular file, from `start`
    std::vector<std::uint8_t> kept;
    bool ended = false;
    std::uint64_t dropped = 0;  // bytes after `kept`, counted and not kept
    std::string failure;
};

StandardInput& standardInput() {
    static StandardInput input;
    return input;
}

bool lookAtStandardInput(std::string& error) {
    StandardInput& in = standardInput();
    if (in.looked)
        return true;
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    in.looked = true;
    if (S_ISREG(st.st_mode)) {
        const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
        if (at >= 0 && at <= st.st_size) {
            in.regular = true;
            in.start = static_cast<std::uint64_t>(at);
            in.size = static_cast<std::uint64_t>(st.st_size - at);
        }
    }
    return true;
}

// One read of standard input into `to`, again where a signal interrupts it:
// the bytes read, 0 at the end (noted in `in`), or -1 with `error` set.
ssize_t readPiece(StandardInput& in, std::uint8_t* to, std::size_t size, std::string& error) {
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, to, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = std::strerror(errno);
        if (n == 0)
            in.ended = true;
        return n;
    }
}

// Reads the stream on until `want` bytes are kept or it ends.
bool keepUpTo(std::uint64_t want, std::string& error) {
    StandardInput& in = standardInput();
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    while (in.kept.size() < want && !in.ended) {
        const std::size_t start = in.kept.size();
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, want - start));
        in.kept.resize(start + piece);
        const ssize_t n = readPiece(in, in.kept.data() + start, piece, error);
        in.kept.resize(start + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0)
            return false;
    }
    return true;
}

}  // namespace

InputFile::~InputFile() {
    if (fd_ >= 0 && !standard_)
        close(fd_);
}

bool InputFile::open(const std::string& path, std::string& error) {
    if (fd_ >= 0 && !standard_)
        close(fd_);
    fd_ = -1;
    position_ = 0;
    sized_ = true;
    standard_ = path == "-";
    if (standard_) {
        if (!lookAtStandardInput(error))
            return false;
        const StandardInput& in = standardInput();
        fd_ = STDIN_FILENO;
        sized_ = in.regular;
        size_ = in.regular ? in.size : 0;
        return true;
    }
    // O_NONBLOCK: a FIFO with no writer would hold the open forever.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        close(fd_);
        fd_ = -1;
        return false;
    }
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool InputFile::readMore(std::vector<std::uint8_t>& out, std::size_t count, std::string& error) {
    if (fd_ < 0) {
        error = "not open";
        return false;
    }
    if (!sized_) {
        StandardInput& in = standardInput();
        if (!keepUpTo(position_ + count, error))
            return false;
        if (in.dropped > 0 && in.kept.size() < position_ + count) {
            error = "standard input was read to its end once already";
            return false;
        }
        const std::size_t from =
            static_cast<std::size_t>(std::min<std::uint64_t>(position_, in.kept.size()));
        const std::size_t n = std::min(count, in.kept.size() - from);
        out.insert(out.end(), in.kept.begin() + static_cast<std::ptrdiff_t>(from),
                   in.kept.begin() + static_cast<std::ptrdiff_t>(from + n));
        position_ += n;
        return true;
    }
    const std::uint64_t start = standard_ ? standardInput().start : 0;
    // The size at open is the file's recorded size: bytes a writer adds
    // later are not read, so a file that keeps growing costs no more than
    // it did.
    count = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, size_ - std::min(position_, size_)));
    // Room for all of it at once, so that the buffer never moves.
    const std::size_t base = out.size();
    out.resize(base + count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd_, out.data() + base + done, count - done,
                                static_cast<off_t>(start + position_));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.resize(base + done);
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
    out.resize(base + done);
    return true;
}

bool InputFile::countRest(std::uint64_t& count, std::string& error) {
    count = 0;
    if (sized_) {
        count = size_ - std::min(position_, size_);
        position_ = size_;
        return true;
    }
    StandardInput& in = standardInput();
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    while (!in.ended) {
        const ssize_t n = readPiece(in, piece.data(), piece.size(), error);
        if (n < 0)
            return false;
        in.dropped += static_cast<std::uint64_t>(n);
    }
    const std::uint64_t total = in.kept.size() + in.dropped;
    count = total - std::min(position_, total);
    position_ = total;
    return true;
}

void reserveForReading(std::vector<std::uint8_t>& bytes, std::size_t count) {
    bytes.reserve(count);
#ifdef MADV_HUGEPAGE
    // A buffer of many megabytes costs a page fault every 4 KiB as the
    // reads fill it, more than the reads themselves: in huge pages it
    // costs one every 2 MiB. Only the whole huge pages inside it are
    // advised, and where the system has none the advice is ignored.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (begin + bytes.capacity()) & ~(kHuge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

bool InputFile::mapFromStart(std::size_t count, InputBytes& out, std::size_t mapFrom) {
    if (fd_ < 0 || standard_ || !sized_)
        return false;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_));
    if (count < mapFrom)
        return false;
    InputBytes mapped = InputBytes::map(fd_, count);
    if (!mapped.mapped())
        return false;
    out = std::move(mapped);
    position_ = count;
    return true;
}

bool InputFile::readFromStart(std::size_t count, InputBytes& out, std::string& error,
                              std::size_t mapFrom) {
    if (mapFromStart(count, out, mapFrom))
        return true;
    position_ = 0;
    std::vector<std::uint8_t> bytes;
    if (sized_)
        reserveForReading(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(count, size_)));
    if (!readMore(bytes, count, error))
        return false;
    out = InputBytes(std::move(bytes));
    return true;
}

std::optional<InputBytes> readInputBytes(const std::string& path, std::size_t maxBytes,
                                         const std::string& limit, std::string& error,
                                         std::size_t mapFrom) {
    InputFile in;
    if (!in.open(path, error))
        return std::nullopt;
    if (in.sized() && in.size() > maxBytes) {
        error = "is larger than " + limit;
        return std::nullopt;
    }
    InputBytes bytes;
    // A stream tells its length only by ending: one byte more than the cap
    // shows that it is too long.
    const std::size_t count = in.sized() ? static_cast<std::size_t>(in.size()) : maxBytes + 1;
    if (!in.readFromStart(count, bytes, error, mapFrom))
        return std::nullopt;
    if (bytes.size() > maxBytes) {
        error = "is larger than " + limit;
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> readInputFile(const std::string& path,
                                                       std::size_t maxBytes,
                                                       const std::string& limit,
                                                       std::string& error) {
    auto bytes = readInputBytes(path, maxBytes, limit, error, SIZE_MAX);
    if (!bytes)
        return std::nullopt;
    return bytes->takeRead();
}

}  // namespace flitool

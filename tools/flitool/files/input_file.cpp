#include "tools/flitool/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace flitool {

InputFile::~InputFile() {
    if (fd_ >= 0)
        close(fd_);
}

bool InputFile::open(const std::string& path, std::string& error) {
    if (fd_ >= 0)
        close(fd_);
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
    // In pieces, so that a generous `count` costs only what the file holds.
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    while (count > 0) {
        const std::size_t start = out.size();
        const std::size_t want = count < kPiece ? count : kPiece;
        out.resize(start + want);
        const ssize_t n = read(fd_, out.data() + start, want);
        if (n < 0) {
            out.resize(start);
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        out.resize(start + static_cast<std::size_t>(n));
        if (n == 0)
            break;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> readInputFile(const std::string& path,
                                                       std::size_t maxBytes,
                                                       const std::string& limit,
                                                       std::string& error) {
    InputFile in;
    if (!in.open(path, error))
        return std::nullopt;
    if (in.size() > maxBytes) {
        error = "is larger than " + limit;
        return std::nullopt;
    }
    // The size at open is the file's recorded size: bytes a writer adds
    // later are not read, so a file that keeps growing costs no more than
    // it did, and the buffer, made once, is never grown.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(in.size()));
    if (!in.readMore(bytes, static_cast<std::size_t>(in.size()), error))
        return std::nullopt;
    return bytes;
}

}  // namespace flitool

/*
 * Turns a failed allocation or system call into a false return with its reason in `error`, so
 * callers need not catch bad_alloc or read errno.
 */
#include "tools/flitool/containers/byte_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace flitool::containers {

bool BufferSink::write(std::span<const std::uint8_t> bytes, std::string& error) {
    try {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool FdSink::write(std::span<const std::uint8_t> bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR)
                continue;
            // Bytes taken by earlier rounds stay written, so a failure can leave part of the span
            // behind.
            error = std::string("cannot be written (") + std::strerror(errno) + ")";
            return false;
        }
        // After 4 of 10 bytes, the next round offers the other 6.
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return true;
}

}  // namespace flitool::containers

#include "cinaro/pc/posix/posix_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace cinaro {
namespace {

// A pipe that polls writable takes this much at once without blocking.
constexpr std::size_t kAtomicPiece = PIPE_BUF;

}  // namespace

void PosixProcess::write(std::string_view text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // Wait for room, or for a stop signal; once one has come, only
        // room that is there now counts.
        const bool stopping = stops_.requested();
        pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0},
                         {stopping ? -1 : stops_.wakeDescriptor(), POLLIN, 0}};
        int ready = ::poll(fds, 2, stopping ? 0 : -1);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0 || fds[0].revents == 0) {
            if (stopping) {
                return;
            }
            continue;
        }
        ssize_t n = ::write(STDOUT_FILENO, at, std::min(left, kAtomicPiece));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            // Nobody reads what we print: nothing to do about it.
            return;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

void* PosixProcess::allocate(std::size_t bytes) {
    // malloc, not a nothrow new: with the heap nearly gone the library's
    // nothrow new can still end the process, where this must report.
    std::unique_ptr<void, Free> block(std::malloc(bytes == 0 ? 1 : bytes));
    if (!block) {
        return nullptr;
    }
    try {
        blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return blocks_.back().get();
}

void PosixProcess::exit(int status) {
    std::exit(status);
}

void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is the closed one.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void ignoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace cinaro

#include "cinaro/pc/posix/posix_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cinaro {
namespace {

// A handle is the descriptor plus one, so that descriptor 0 (possible when
// the program was started with standard input closed) never reads as "no
// file".
FileHandle handleFor(int fd) {
    if (fd < 0) {
        return kNoFile;
    }
    if (fd >= 0xFFFF) {
        ::close(fd);
        return kNoFile;
    }
    return static_cast<FileHandle>(fd + 1);
}

int descriptorOf(FileHandle handle) {
    return static_cast<int>(handle) - 1;
}

// Opens without blocking (a FIFO would wait for a writer otherwise) and
// keeps the descriptor only for a regular file.
int openRegular(const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FileHandle PosixFileSystem::open(const char* name, std::uint8_t accessMode) {
    int flags = 0;
    // The low three bits are the access code; DOS keeps sharing bits above.
    switch (accessMode & 0x07) {
        case kAccessRead:
            flags = O_RDONLY;
            break;
        case kAccessWrite:
            flags = O_WRONLY;
            break;
        case kAccessReadWrite:
            flags = O_RDWR;
            break;
        default:
            return kNoFile;
    }
    // Look before opening, so that a device is never opened at all.
    struct stat st {};
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
        return kNoFile;
    }
    return handleFor(openRegular(name, flags, 0));
}

FileHandle PosixFileSystem::create(const char* name) {
    return handleFor(openRegular(name, O_RDWR | O_CREAT | O_TRUNC, 0666));
}

bool PosixFileSystem::close(FileHandle handle) {
    if (handle == kNoFile) {
        return false;
    }
    // A close interrupted by a signal has released the descriptor on Linux;
    // retrying could close a descriptor opened meanwhile.
    return ::close(descriptorOf(handle)) == 0;
}

std::int32_t PosixFileSystem::transfer(FileHandle handle, BlockFunction function,
                                       std::uint8_t* buffer, std::uint16_t count) {
    if (handle == kNoFile) {
        return -1;
    }
    int fd = descriptorOf(handle);
    std::int32_t moved = 0;
    // A host call may move less than asked without having reached the end;
    // a DOS call moves less only at the end of the file.
    while (moved < count) {
        ssize_t n = function == BlockFunction::Read
                        ? ::read(fd, buffer + moved, static_cast<std::size_t>(count - moved))
                        : ::write(fd, buffer + moved, static_cast<std::size_t>(count - moved));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return moved > 0 ? moved : -1;
        }
        if (n == 0) {
            break;
        }
        moved += static_cast<std::int32_t>(n);
    }
    return moved;
}

std::int64_t PosixFileSystem::seek(FileHandle handle, std::int32_t offset, std::uint8_t origin) {
    if (handle == kNoFile) {
        return -1;
    }
    int whence = 0;
    switch (origin) {
        case kSeekStart:
            whence = SEEK_SET;
            break;
        case kSeekCurrent:
            whence = SEEK_CUR;
            break;
        case kSeekEnd:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    off_t position = ::lseek(descriptorOf(handle), offset, whence);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

bool PosixFileSystem::remove(const char* name) {
    return ::unlink(name) == 0;
}

bool PosixFileSystem::rename(const char* oldName, const char* newName) {
    // DOS refuses to rename onto an existing name; so do we, rather than
    // overwrite another file.
    return ::renameat2(AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0;
}

}  // namespace cinaro

/*
 * Writes a file so that its final name shows either the old content or the complete new one. The
 * bytes go to a temporary file, which gets its mode, is flushed to disk and closed, and only then
 * takes the target's name. Each failure after the temporary file is made removes it and leaves a
 * message in `error`.
 */
#include "tools/flitool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace flitool {

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& error) {
    const std::filesystem::path target(path);
    if (target.filename().empty()) {
        error = "names a folder, not a file";
        return false;
    }
    std::filesystem::path folder = target.parent_path();
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // "out.fli" gives the pattern "./.out.fli.XXXXXX".
    if (folder.empty()) folder = ".";
    std::string hidden(".");
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    const std::string pattern = (folder / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Takes the code as an argument because close and unlink may change errno.
    auto fail = [&](int code) {
        error = std::strerror(code);
        close(fd);
        unlink(name.data());
        return false;
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // write may take fewer bytes than asked, so the loop goes on from there.
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; give it the mode any new file gets.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    if (fsync(fd) != 0) return fail(errno);
    // Does not use `fail`, which would close the descriptor a second time.
    if (close(fd) != 0) {
        error = std::strerror(errno);
        unlink(name.data());
        return false;
    }
    if (std::rename(name.data(), path.c_str()) != 0) {
        error = std::strerror(errno);
        unlink(name.data());
        return false;
    }
    return true;
}

}  // namespace flitool

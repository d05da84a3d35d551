#include "tools/flitool/files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace flitool {

namespace {

// The device and inode of a regular file, following symlinks; nothing when
// there is no such file. Only a regular file can be overwritten by its own
// output: a pipe or a device (standard input and output on /dev/null) is
// never the same file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

std::optional<FileId> fileIdOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// ---- Named temporary files that a stop signal removes ----

// A handler may only call async-signal-safe functions, so the names live in
// fixed buffers; a slot counts once its flag is set.
constexpr int kPendingSlots = 4;
char pendingNames[kPendingSlots][PATH_MAX];
volatile sig_atomic_t pendingUsed[kPendingSlots];

// Every signal that ends a process by default and may come from outside:
// the faults a program makes itself (SIGSEGV and the like) are left to
// whatever reports them.
const std::vector<int>& stopSignals() {
    static const std::vector<int> signals = [] {
        std::vector<int> list = {
            SIGHUP,    SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
            SIGALRM,   SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
            SIGPWR,
#endif
#ifdef SIGSTKFLT
            SIGSTKFLT,
#endif
        };
        for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt)
            list.push_back(rt);
        return list;
    }();
    return signals;
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : stopSignals())
        sigaddset(&set, signal);
    return set;
}

void removePendingAndStop(int signal) {
    for (int i = 0; i < kPendingSlots; ++i)
        if (pendingUsed[i])
            unlink(pendingNames[i]);
    // End as the signal ends any process, so the caller sees what stopped us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
}

void installStopHandlers() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int signal : stopSignals()) {
        struct sigaction old {};
        sigaction(signal, nullptr, &old);
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = removePendingAndStop;
        action.sa_mask = stopSignalSet();
        sigaction(signal, &action, nullptr);
    }
}

// Runs `change` with the stop signals held back, so that the handler never
// sees a slot half written.
template <typename F>
void withStopSignalsBlocked(F change) {
    static const sigset_t block = stopSignalSet();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &block, &old);
    change();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool registerPending(const std::string& name) {
    if (name.size() >= PATH_MAX)
        return false;
    installStopHandlers();
    bool done = false;
    withStopSignalsBlocked([&] {
        for (int i = 0; i < kPendingSlots && !done; ++i) {
            if (pendingUsed[i])
                continue;
            std::memcpy(pendingNames[i], name.c_str(), name.size() + 1);
            pendingUsed[i] = 1;
            done = true;
        }
    });
    return done;
}

void unregisterPending(const std::string& name) {
    withStopSignalsBlocked([&] {
        for (int i = 0; i < kPendingSlots; ++i)
            if (pendingUsed[i] && name == pendingNames[i])
                pendingUsed[i] = 0;
    });
}

// ---- Paths ----

std::string folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

// `path` with every symlink along its last component followed; a dangling
// link gives the name it points at, so the output is made there. The output
// is then replaced through the name found, where the kernel never sees the
// link, so its rule for links in shared folders is applied here.
bool followLinks(const std::string& path, std::string& out, std::string& error) {
    namespace fs = std::filesystem;
    fs::path current(path);
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = current.string();
            return true;
        }
        struct stat folder {};
        if (stat(folderOf(current.string()).c_str(), &folder) != 0) {
            error = std::strerror(errno);
            return false;
        }
        if (!mayFollowLink(st.st_uid, folder.st_mode, folder.st_uid, geteuid())) {
            error = std::string(std::strerror(EACCES)) +
                    " (a symlink of another user in a shared sticky folder)";
            return false;
        }
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = readlink(current.c_str(), buffer.data(), PATH_MAX);
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        const fs::path link(std::string(buffer.data(), static_cast<std::size_t>(n)));
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    error = std::strerror(ELOOP);
    return false;
}

// `.NAME.` and six random letters beside `path`, NAME cut short where the
// whole would be longer than the folder's names may be.
std::string hiddenNameBeside(const std::string& path) {
    static std::minstd_rand random(static_cast<unsigned>(getpid()) ^
                                   static_cast<unsigned>(std::random_device{}()));
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::size_t kAdded = 8;  // the two dots and the six letters
    const std::string folder = folderOf(path);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t longest =
        limit > static_cast<long>(kAdded) ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
    std::string base = std::filesystem::path(path).filename().string();
    if (base.size() > longest - kAdded) {
        base.resize(longest - kAdded);
    }
    // GCC 12 at -O2 sees the copies inlined into this concatenation overlap
    // (a false -Wrestrict of its string library); they do not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    std::string name = "." + base + ".";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    for (int i = 0; i < 6; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return (std::filesystem::path(folder) / name).string();
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        unregisterPending(temporary_);
        temporary_.clear();
    }
}

namespace {

const std::string kStandardOutput = "/dev/stdout";

// The descriptor that "-", /dev/stdout, /dev/stderr or /dev/fd/N stand
// for; -1 for any other name.
int ownDescriptor(const std::string& path) {
    if (path == "-" || path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string start(prefix);
        if (path.size() > start.size() && path.compare(0, start.size(), start) == 0 &&
            path.find_first_not_of("0123456789", start.size()) == std::string::npos &&
            path.size() - start.size() < 6)
            return std::stoi(path.substr(start.size()));
    }
    return -1;
}

}  // namespace

bool OutputFile::open(const std::string& named, std::string& error, bool unnamedTemporary) {
    // "-" is standard output, never a file of that name.
    const std::string& path = named == "-" ? kStandardOutput : named;
    discard();
    direct_ = false;
    unnamed_ = false;
    if (path.empty() || std::filesystem::path(path).filename().empty()) {
        error = "names a folder, not a file";
        return false;
    }
    // The process's own descriptors by name: their links point at pipes
    // and terminals that no path names. A regular file behind one is taken
    // by its name below, as every file.
    if (const int own = ownDescriptor(path); own >= 0) {
        struct stat held {};
        if (fstat(own, &held) == 0 && !S_ISREG(held.st_mode) && !S_ISDIR(held.st_mode)) {
            fd_ = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
            if (fd_ < 0) {
                error = std::strerror(errno);
                return false;
            }
            direct_ = true;
            return true;
        }
    }
    if (!followLinks(path, target_, error))
        return false;
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = std::strerror(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: what is written goes to it as it comes.
            fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
            if (fd_ < 0) {
                error = std::strerror(errno);
                return false;
            }
            direct_ = true;
            return true;
        }
    }
    const std::string folder = folderOf(target_);
#ifdef O_TMPFILE
    if (unnamedTemporary) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        // Only a file system without unnamed files falls back; other
        // errors (no such folder, no permission) are the output's own.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = std::strerror(errno);
            return false;
        }
    }
#else
    (void)unnamedTemporary;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = hiddenNameBeside(target_);
        // Registered before it exists, so no moment has the file unguarded.
        if (!registerPending(name)) {
            error = "too many outputs at once";
            return false;
        }
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            temporary_ = std::move(name);
            return true;
        }
        const int why = errno;
        unregisterPending(name);
        if (why != EEXIST) {
            error = std::strerror(why);
            return false;
        }
    }
    error = "no free temporary name";
    return false;
}

bool OutputFile::write(std::span<const std::uint8_t> bytes, std::string& error) {
    if (fd_ < 0) {
        error = "not open";
        return false;
    }
    if (!writeAll(fd_, bytes, error)) {
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (fd_ < 0) {
        error = "not open";
        return false;
    }
    auto fail = [&](int code) {
        error = std::strerror(code);
        discard();
        return false;
    };
    if (direct_) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    // A file that is replaced hands its mode, and its owner and group where
    // we may give them, to the new one; a new name gets the mode any new
    // file gets (O_TMPFILE applies the umask itself; the named file was
    // made private).
    struct stat old {};
    const bool replacing = lstat(target_.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return fail(S_ISDIR(old.st_mode) ? EISDIR : EEXIST);
    if (replacing) {
        // The owner before the mode, since a change of owner may clear bits
        // of the mode.
        if (fchown(fd_, old.st_uid, old.st_gid) != 0 &&
            fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Neither is ours to give: the new file stays ours.
        }
        if (fchmod(fd_, old.st_mode & 0777) != 0)
            return fail(errno);
    } else if (!unnamed_ && fchmod(fd_, newFileMode()) != 0) {
        return fail(errno);
    }
    if (fsync(fd_) != 0)
        return fail(errno);
    if (unnamed_) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // Straight to the name when it is free: nothing is ever named but
        // the output itself.
        if (!replacing &&
            linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            close(fd_);
            fd_ = -1;
            return true;
        }
        if (!replacing && errno != EEXIST)
            return fail(errno);
        // A file is there: link beside it under a hidden name and rename,
        // since only rename replaces a file in one step.
        for (int attempt = 0; temporary_.empty(); ++attempt) {
            std::string name = hiddenNameBeside(target_);
            if (!registerPending(name))
                return fail(EMFILE);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = std::move(name);
                break;
            }
            const int why = errno;
            unregisterPending(name);
            if (why != EEXIST || attempt == 100)
                return fail(why);
        }
    }
    if (close(fd_) != 0) {
        fd_ = -1;
        return fail(errno);
    }
    fd_ = -1;
    // Never rename over anything but a regular file: what is at the name
    // now may have changed since open().
    struct stat st {};
    if (lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(errno);
    unregisterPending(temporary_);
    temporary_.clear();
    return true;
}

bool mayFollowLink(uid_t linkOwner, mode_t folderMode, uid_t folderOwner, uid_t follower) {
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (folderMode & shared) != shared || linkOwner == follower || linkOwner == folderOwner;
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& error) {
    OutputFile out;
    return out.open(path, error) && out.write(bytes, error) && out.commit(error);
}

std::optional<std::string> inputAtOutput(const std::string& output,
                                         const std::vector<std::string>& inputs) {
    const std::optional<FileId> out = fileIdOf(output == "-" ? kStandardOutput : output);
    if (!out)
        return std::nullopt;
    for (const std::string& input : inputs)
        if (fileIdOf(input == "-" ? "/dev/stdin" : input) == out)
            return input;
    return std::nullopt;
}

bool namesStandardOutput(const std::string& path) {
    if (ownDescriptor(path) == STDOUT_FILENO)
        return true;
    struct stat out {};
    struct stat named {};
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path.c_str(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

bool isTerminal(const std::string& path) {
    if (const int own = ownDescriptor(path); own >= 0)
        return isatty(own) == 1;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Only a character device can be one; opened as the output would be,
    // and without waiting for a carrier.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool terminal = isatty(fd) == 1;
    close(fd);
    return terminal;
}

}  // namespace flitool

#include "tools/flitool/files/input_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace flitool {

namespace {

// ---- Mappings that survive their file being shortened ----
//
// Another process may shorten a file while we hold it mapped; reading a
// page past the new end then raises SIGBUS, whose default ends the
// process. The handler below covers such a page, and the rest of the
// mapping after it, with zero pages and notes that the mapping was
// shortened, so that the read goes on and its owner fails afterwards.
// The handler may only use async-signal-safe calls and lock-free atomics:
// the mappings are kept in fixed slots.

constexpr int kGuards = 64;

// A slot's state counts its claims; the low two bits say what it is now.
constexpr std::uint64_t kFree = 0;
constexpr std::uint64_t kClaimed = 1;
constexpr std::uint64_t kLive = 2;
constexpr std::uint64_t kPhase = 3;

struct Guard {
    std::atomic<std::uint64_t> state{kFree};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> shortened{false};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
              std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

Guard guards[kGuards];
struct sigaction previousBus {};
std::uintptr_t pageSize = 4096;

// A fault that is not ours: to the handler there was before, or the
// default action, which ends the process as the fault would have.
void passOn(int signal, siginfo_t* info, void* context) {
    if (previousBus.sa_flags & SA_SIGINFO) {
        if (previousBus.sa_sigaction != nullptr) {
            previousBus.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) {
        previousBus.sa_handler(signal);
        return;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    // Held back until the handler returns; a fault would come again anyway.
    raise(signal);
}

void onBus(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // Only a fault of the hardware has an address; a SIGBUS that a process
    // sends carries none.
    if (info != nullptr && info->si_code > 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Guard& guard : guards) {
            const std::uint64_t state = guard.state.load(std::memory_order_acquire);
            if ((state & kPhase) != kLive)
                continue;
            const std::uintptr_t begin = guard.begin.load(std::memory_order_relaxed);
            const std::size_t length = guard.length.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            // A slot released and claimed again meanwhile may pair one
            // mapping's start with another's length.
            if (guard.state.load(std::memory_order_relaxed) != state || at < begin ||
                at - begin >= length)
                continue;
            const std::uintptr_t page = at & ~(pageSize - 1);
            void* zeros = mmap(reinterpret_cast<void*>(page), begin + length - page, PROT_READ,
                               MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (zeros == MAP_FAILED)
                break;
            guard.shortened.store(true, std::memory_order_relaxed);
            errno = savedErrno;
            return;
        }
    }
    errno = savedErrno;
    passOn(signal, info, context);
}

bool guardingMappings() {
    static const bool installed = [] {
        const long page = sysconf(_SC_PAGESIZE);
        if (page > 0)
            pageSize = static_cast<std::uintptr_t>(page);
        struct sigaction action {};
        action.sa_sigaction = onBus;
        // SA_ONSTACK: on the alternate stack where one is set up, as a
        // handler installed before ours may expect to run.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &previousBus) == 0;
    }();
    return installed;
}

int claimGuard(const void* begin, std::size_t length) {
    for (int i = 0; i < kGuards; ++i) {
        Guard& guard = guards[i];
        std::uint64_t state = guard.state.load(std::memory_order_relaxed);
        if ((state & kPhase) != kFree || !guard.state.compare_exchange_strong(
                                             state, state | kClaimed, std::memory_order_acquire))
            continue;
        guard.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_relaxed);
        guard.length.store(length, std::memory_order_relaxed);
        guard.shortened.store(false, std::memory_order_relaxed);
        guard.state.store((state & ~kPhase) | kLive, std::memory_order_release);
        return i;
    }
    return -1;
}

void releaseGuard(int i) {
    Guard& guard = guards[i];
    const std::uint64_t state = guard.state.load(std::memory_order_relaxed);
    guard.state.store((state & ~kPhase) + (kPhase + 1), std::memory_order_release);
}

}  // namespace

InputBytes InputBytes::map(int fd, std::size_t length) {
    InputBytes out;
    if (length == 0 || !guardingMappings())
        return out;
    // Not MAP_POPULATE: it would read all that is mapped, as far as the
    // header lets the walk reach, where the walk may stop at its first
    // frame; and it saves few faults, as each maps 64 KiB of the page cache
    // or more (a whole 2 MiB where the page cache holds the file so).
    const int flags = MAP_PRIVATE;
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return out;
    void* at = mmap(nullptr, length, PROT_READ, flags, own, 0);
    if (at == MAP_FAILED) {
        close(own);
        return out;
    }
    const int guard = claimGuard(at, length);
    if (guard < 0) {
        munmap(at, length);
        close(own);
        return out;
    }
    out.fd_ = own;
    out.mapped_ = static_cast<const std::uint8_t*>(at);
    out.length_ = length;
    out.mappedLength_ = length;
    out.guard_ = guard;
    return out;
}

InputBytes::InputBytes(InputBytes&& other) noexcept {
    *this = std::move(other);
}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
    if (this != &other) {
        release();
        read_ = std::move(other.read_);
        mapped_ = std::exchange(other.mapped_, nullptr);
        length_ = std::exchange(other.length_, 0);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
        guard_ = std::exchange(other.guard_, -1);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InputBytes::~InputBytes() {
    release();
}

void InputBytes::release() {
    if (mapped_ == nullptr)
        return;
    // No longer ours before it is gone: a fault there from now on is
    // another's.
    releaseGuard(guard_);
    munmap(const_cast<std::uint8_t*>(mapped_), mappedLength_);
    close(fd_);
    mapped_ = nullptr;
    length_ = mappedLength_ = 0;
    guard_ = fd_ = -1;
}

void InputBytes::keepFirst(std::size_t count) {
    if (mapped_)
        length_ = std::min(length_, count);
    else if (count < read_.size())
        read_.resize(count);
}

bool InputBytes::faulted() const {
    return mapped_ != nullptr && guards[guard_].shortened.load(std::memory_order_relaxed);
}

bool InputBytes::shortened() const {
    if (mapped_ == nullptr)
        return false;
    struct stat st {};
    return faulted() || fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < length_;
}

}  // namespace flitool

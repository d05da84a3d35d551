#include "cinaro/pc/posix/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>

namespace cinaro {
namespace {

// Process-wide by nature: a signal handler reaches nothing else.
volatile std::sig_atomic_t gRequested = 0;
int gPipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kStopSignals)] = {};
struct sigaction gPreviousAlarm = {};
// SIGALRM is taken over only once a stop has been asked for: before that
// it keeps whatever it did.
volatile std::sig_atomic_t gForcedEndArmed = 0;
bool gInstalled = false;

// The orderly end did not finish in time: it is stuck in a call that does
// not return (a display server that never answers). Nothing may be touched
// that could be stuck too.
extern "C" void onForcedEnd(int) {
    ::_exit(kForcedEndStatus);
}

extern "C" void onStopSignal(int) {
    int saved = errno;
    if (gForcedEndArmed == 0) {
        gForcedEndArmed = 1;
        struct sigaction forced {};
        forced.sa_handler = onForcedEnd;
        sigemptyset(&forced.sa_mask);
        sigaction(SIGALRM, &forced, nullptr);
        ::alarm(kForcedEndSeconds);
    }
    gRequested = 1;
    if (gPipe[1] >= 0) {
        char byte = 1;
        // A full pipe already wakes the reader; the byte may be dropped.
        [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

void StopSignals::install() {
    if (gInstalled) {
        return;
    }
    gRequested = 0;
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
    }
    drain();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &gPrevious[i]);
    }
    sigaction(SIGALRM, nullptr, &gPreviousAlarm);
    gForcedEndArmed = 0;
    gInstalled = true;
}

void StopSignals::restore() {
    if (!gInstalled) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &gPrevious[i], nullptr);
    }
    if (gForcedEndArmed != 0) {
        ::alarm(0);
        sigaction(SIGALRM, &gPreviousAlarm, nullptr);
        gForcedEndArmed = 0;
    }
    gInstalled = false;
}

bool StopSignals::requested() const {
    return gRequested != 0;
}

int StopSignals::wakeDescriptor() const {
    return gPipe[0];
}

void StopSignals::drain() {
    char bytes[64];
    while (gPipe[0] >= 0 && ::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace cinaro

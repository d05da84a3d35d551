/*
 * Routes the stop signals to one flag that ordinary code polls, and later puts the earlier signal
 * actions back. Install and restore work as a pair through gInstalled and gPrevious; neither
 * touches the flag.
 */
#include "cinaro/pc/stop_signals.h"

#include <signal.h>

#include <csignal>
#include <cstddef>
#include <iterator>

namespace cinaro {
namespace {

// A handler may interrupt any code, so the flag has the type that is written and read whole.
volatile std::sig_atomic_t gStopSignalled = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kStopSignals)] = {};
bool gInstalled = false;

extern "C" void onStopSignal(int) {
    gStopSignalled = 1;
}

}  // namespace

void installStopSignals() {
    // A second install would save onStopSignal itself in gPrevious, losing the actions to restore.
    if (gInstalled) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a sleep cut short by the signal lets the player notice
    // it at once.
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &action, &gPrevious[i]);
    }
    gInstalled = true;
}

void restoreStopSignals() {
    if (!gInstalled) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = false;
}

bool stopSignalled() {
    return gStopSignalled != 0;
}

void setStopSignalled(bool value) {
    gStopSignalled = value ? 1 : 0;
}

}  // namespace cinaro

// The process and the terminal it was started from: the standard
// descriptors, the fatal-error report's key prompt and the signals that end
// the program.
#pragma once

namespace tavrin::posix {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file or connection opened later takes their place. Call it first.
void open_standard_descriptors();

// Whether standard input and standard output are both terminals.
bool both_terminals();
// A short pause, keys already typed discarded, then one key in raw mode,
// without echo. The terminal's settings are restored afterwards, and also
// when a signal ends the process during the wait.
void wait_for_key();
// Gives the terminal back the settings it had before wait_for_key; does
// nothing outside the wait. Safe in a signal handler.
void restore_terminal();

// SIGPIPE is ignored, so that a write to a server that has gone or to a
// closed pipe fails with EPIPE and the writer's own path reports it (a lost
// display: one line, status 1). Call it before any connection is opened.
void ignore_broken_pipes();

// SIGINT, SIGTERM and SIGHUP only note a request to end, which the program
// acts on at its next poll or wait. The first one also starts a watch: when
// the orderly end has not ended the process within kStopGraceNs (a display
// or sound server that accepts but never answers holds it in a call), the
// terminal is restored and the process ends with the orderly end's status,
// kStopStatus, without touching the servers again.
inline constexpr long long kStopGraceNs = 2'000'000'000;
inline constexpr int kStopStatus = 0;
void catch_stop_signals();
bool stop_requested();

}  // namespace tavrin::posix

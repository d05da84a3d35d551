// The terminal the program was started from: the fatal-error report's key
// prompt and the signals that end the program.
#pragma once

namespace tavrin::sdl::terminal {

// Whether standard input and standard output are both terminals.
bool both_terminals();
// A short pause, keys already typed discarded, then one key in raw mode,
// without echo; the terminal's settings are restored afterwards.
void wait_for_key();

// SIGINT, SIGTERM and SIGHUP only note a request to end.
void catch_stop_signals();
bool stop_requested();

}  // namespace tavrin::sdl::terminal

// Ctrl+C (SIGINT), SIGTERM and SIGHUP from the terminal end playback as Esc
// does: the handler only sets a flag, which the keyboard poll turns into Esc.
#pragma once

namespace cinaro {

void installStopSignals();
void restoreStopSignals();
bool stopSignalled();
// Sets or clears the flag as the handler would (tests, and a fresh run).
void setStopSignalled(bool value);

}  // namespace cinaro

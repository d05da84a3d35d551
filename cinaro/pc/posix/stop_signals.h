// Ctrl+C (SIGINT), SIGTERM and SIGHUP end playback as Esc does. The handler
// only notes the request and writes a byte into a pipe, so that a back end
// waiting on descriptors wakes at once; the back end then reports the
// request through its keyboard.
//
// The orderly end can hang where a display server takes the connection but
// never answers. So the first request also starts a timer of
// kForcedEndSeconds: if the signals are not restored before it runs out,
// the process ends at once with the status of a stopped playback, 0.
#pragma once

namespace cinaro {

inline constexpr unsigned kForcedEndSeconds = 2;
inline constexpr int kForcedEndStatus = 0;

class StopSignals {
  public:
    StopSignals() = default;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() { restore(); }

    // Catches the three signals, without SA_RESTART: a blocking call that
    // one of them interrupts returns.
    void install();
    // Gives the signals their former handlers back, and stops the timer of
    // the forced end: the orderly end is done.
    void restore();

    // One of the signals has come since install().
    bool requested() const;
    // Readable once a signal has come; -1 before install().
    int wakeDescriptor() const;
    // Empties the pipe (requested() stays true).
    void drain();
};

}  // namespace cinaro

// Ctrl+C (SIGINT), SIGTERM and SIGHUP end playback as Esc does. The handler
// only notes the request and writes a byte into a pipe, so that a back end
// waiting on descriptors wakes at once; the back end then reports the
// request through its keyboard.
#pragma once

namespace cinaro {

class StopSignals {
  public:
    StopSignals() = default;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() { restore(); }

    // Catches the three signals, without SA_RESTART: a blocking call that
    // one of them interrupts returns.
    void install();
    // Gives the signals their former handlers back.
    void restore();

    // One of the signals has come since install().
    bool requested() const;
    // Readable once a signal has come; -1 before install().
    int wakeDescriptor() const;
    // Empties the pipe (requested() stays true).
    void drain();
};

}  // namespace cinaro

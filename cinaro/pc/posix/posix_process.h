// The process of the real program: standard output, the heap, exit.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "cinaro/pc/machine.h"
#include "cinaro/pc/posix/stop_signals.h"

namespace cinaro {

class PosixProcess final : public Process {
  public:
    // `stops` decides when a write that cannot go on is given up.
    explicit PosixProcess(const StopSignals& stops) : stops_(stops) {}

    // Writes to descriptor 1. A write that stdout's reader does not take
    // (a full pipe) waits, but gives up once a stop signal has come, so
    // that the signal can end the program; the rest of the text is lost.
    void write(std::string_view text) override;
    void* allocate(std::size_t bytes) override;
    [[noreturn]] void exit(int status) override;

  private:
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };

    const StopSignals& stops_;
    std::vector<std::unique_ptr<void, Free>> blocks_;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file or connection opened later takes their place (a message would
// then go into it).
void openStandardDescriptors();

// A write to a pipe or socket whose reader has gone fails with EPIPE instead
// of ending the process: printing to a closed pipe is given up, and a write
// to a display server that has gone ends through the lost-display path with
// its message. Called before any connection is opened.
void ignoreBrokenPipe();

}  // namespace cinaro

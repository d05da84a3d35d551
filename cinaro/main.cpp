// cinaro: plays the FLI files named on the command line in a window.
#include <span>

#include "cinaro/pc/clock.h"
#include "cinaro/pc/dos_files.h"
#include "cinaro/pc/posix_process.h"
#include "cinaro/pc/sdl/sdl_machine.h"
#include "cinaro/pc/stop_signals.h"
#include "cinaro/player.h"

int main(int argc, char** argv) {
    cinaro::SteadyClock clock;
    cinaro::PosixFileSystem files;
    cinaro::PosixProcess process;
    cinaro::SdlMachine sdl(clock);
    cinaro::Machine machine{sdl, sdl, sdl, sdl.tickClock(), files, process};
    cinaro::installStopSignals();
    cinaro::Player player(machine);
    std::span<const char* const> names;
    if (argc > 1) {
        names = std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1));
    }
    int status = player.run(names);
    cinaro::restoreStopSignals();
    return status;
}

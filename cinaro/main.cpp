// cinaro: plays the FLI files named on the command line in a window.
#include <span>

#include "cinaro/pc/posix/posix_files.h"
#include "cinaro/pc/posix/posix_process.h"
#include "cinaro/pc/posix/steady_clock.h"
#include "cinaro/pc/posix/stop_signals.h"
#include "cinaro/pc/sdl/sdl_machine.h"
#include "cinaro/player.h"

int main(int argc, char** argv) {
    // Before anything opens a file or a connection.
    cinaro::openStandardDescriptors();
    cinaro::StopSignals stops;
    stops.install();
    cinaro::SteadyClock clock;
    cinaro::PosixFileSystem files;
    cinaro::PosixProcess process(stops);
    cinaro::SdlMachine sdl(clock, stops);
    cinaro::Machine machine{sdl, sdl, sdl, sdl, clock, files, process};
    cinaro::Player player(machine);
    std::span<const char* const> names;
    if (argc > 1) {
        names = std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1));
    }
    return player.run(names);
}

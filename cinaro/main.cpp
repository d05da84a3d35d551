// cinaro: plays the FLI files named on the command line in a window.
#include <unistd.h>

#include <new>
#include <span>

#include "cinaro/pc/posix/posix_files.h"
#include "cinaro/pc/posix/posix_process.h"
#include "cinaro/pc/posix/steady_clock.h"
#include "cinaro/pc/posix/stop_signals.h"
#include "cinaro/pc/sdl/sdl_machine.h"
#include "cinaro/player.h"

namespace {

int run(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
    // Before anything opens a file or a connection.
    cinaro::openStandardDescriptors();
    cinaro::ignoreBrokenPipe();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // The heap ran out where no caller could say so (inside a library):
        // the player's message and status for no memory, once the window
        // has closed on the way out.
        static constexpr char kMessage[] = "Out of Memory\n";
        [[maybe_unused]] ssize_t n = ::write(1, kMessage, sizeof kMessage - 1);
        return 255;
    }
}

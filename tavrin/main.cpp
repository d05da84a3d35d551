#include "tavrin/services/posix/terminal.h"
#include "tavrin/services/sdl/sdl_machine.h"
#include "tavrin/start_up.h"

int main(int argc, char** argv) {
    tavrin::posix::open_standard_descriptors();
    // The process ends inside start_up, by the back end's exit.
    const auto machine = tavrin::sdl::make_machine(argc, argv);
    tavrin::detail::install_machine(machine.get());
    tavrin::start_up();
}

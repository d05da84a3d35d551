#include "tavrin/services/posix/terminal.h"
#include "tavrin/services/sdl/sdl_machine.h"
#include "tavrin/start_up.h"

int main(int argc, char** argv) {
    tavrin::posix::open_standard_descriptors();
    tavrin::sdl::install(argc, argv);
    tavrin::start_up();
}

// The end when the X server goes away under the running program.
#pragma once

namespace tavrin::sdl {

// From now on a broken connection to the X server ends the process at once:
// the terminal restored, the line "tavrin: lost the connection to the
// display" on standard error, exit status 1, and no call into the display
// or any exit handler after that (they would touch the dead connection).
// Does nothing unless the video driver is the X11 one.
void end_on_lost_display();

}  // namespace tavrin::sdl

// The connection to the X server: the end when the server goes away under
// the running program, and the descriptor that tells of arriving events.
#pragma once

struct SDL_Window;

namespace tavrin::sdl {

// From now on a broken connection to the X server ends the process at once:
// the terminal restored, the line "tavrin: lost the connection to the
// display" on standard error, exit status 1, and no call into the display
// or any exit handler after that (they would touch the dead connection).
// Does nothing unless the video driver is the X11 one.
void end_on_lost_display();

// The descriptor of the window's connection to the X server, which becomes
// readable when events arrive; -1 when the window is not on an X server.
int display_connection(SDL_Window* window);

}  // namespace tavrin::sdl

// The connection to the X server: the end when the server goes away under
// the running program, the descriptor that tells of arriving events, the
// window's size as the server has it, whether a window manager is there,
// and whether it shows the window full screen.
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

// The size the X server gives the window, which differs from what SDL
// believes after a full-screen request that no window manager carried out;
// false when the window is not on an X server or the server does not say.
bool server_window_size(SDL_Window* window, int& width, int& height);

// Whether a window manager that can make windows full screen (one that
// follows the desktop's window-manager conventions) runs on the X server of
// `window`; true for a window of any other driver, whose desktop does it.
bool can_be_made_full_screen(SDL_Window* window);

enum class ManagerFullScreen { Unknown, Yes, No };

// Whether the window manager now shows `window` full screen, as the
// window's state property on the X server says; Unknown for a window of
// any other driver.
ManagerFullScreen manager_full_screen(SDL_Window* window);

}  // namespace tavrin::sdl

// What the SDL back end needs of the X connection beneath an SDL window:
// the end of the program when the connection is lost, its descriptor for
// the waits, whether a window manager is there and whether it shows the
// window full screen.
#pragma once

struct SDL_Window;

namespace cinaro {

// From now on a lost connection to the X server ends the process at once
// with one line on standard error and status 1: nothing of the display may
// be touched any more.
void endOnLostDisplay();

// The X connection's descriptor of `window`, or -1 when it is no X11 window.
int connectionDescriptor(SDL_Window* window);

// The size `window` has on the X server, which is not always the one SDL
// takes it for: a full-screen request that nobody acts on leaves the window
// as it was. False when it is no X11 window or the server does not say.
bool windowSizeOnServer(SDL_Window* window, int& width, int& height);

// Whether a window manager that can make windows full screen (one that
// follows the desktop's window-manager conventions) runs on the X server
// of `window`. True for a window of any other driver, whose desktop does
// it.
bool canBeMadeFullScreen(SDL_Window* window);

enum class ManagerFullScreen { Unknown, Yes, No };

// Whether the window manager now shows `window` full screen, by the
// window's state property on the X server; Unknown when it is no X11
// window.
ManagerFullScreen managerFullScreen(SDL_Window* window);

}  // namespace cinaro

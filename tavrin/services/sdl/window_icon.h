// The window icon: the same picture as the installed icon, built in.
#pragma once

struct SDL_Window;

namespace tavrin::sdl {

void set_window_icon(SDL_Window* window);

}  // namespace tavrin::sdl

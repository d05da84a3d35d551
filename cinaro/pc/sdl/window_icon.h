// The window icon: the same picture as the installed icon, built in.
#pragma once

struct SDL_Window;

namespace cinaro {

void setWindowIcon(SDL_Window* window);

}  // namespace cinaro

// Presenting through the X server's rendering extension: the program sends
// the parts of the 320x200 picture that changed, once (over shared memory
// where it can), and the server scales them into the window with
// nearest-neighbour sampling.
#pragma once

#include <memory>

#include "cinaro/pc/presenter.h"

struct SDL_Window;

namespace cinaro {

// None when the window is not an X11 window or the server lacks what this
// needs (the rendering extension 0.6 or later, a true- or direct-colour visual of
// 8 bits a channel in 32-bit pixels of the host's byte order).
std::unique_ptr<Presenter> makeXRenderPresenter(SDL_Window* window);

}  // namespace cinaro

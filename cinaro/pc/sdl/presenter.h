// The presenter of an SDL window: the X server scales the picture where it
// can (cinaro/pc/sdl/x11); else the program converts and scales it into the
// window's own framebuffer.
#pragma once

#include <memory>

#include "cinaro/pc/presenter.h"

struct SDL_Window;

namespace cinaro {

// A presenter for `window`, which must outlive it.
std::unique_ptr<Presenter> makePresenter(SDL_Window* window);

}  // namespace cinaro

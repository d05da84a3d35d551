#include "cinaro/pc/sdl/window_icon.h"

#include <SDL.h>

#include "cinaro/pc/sdl/window_icon_rgba.h"

namespace cinaro {

void setWindowIcon(SDL_Window* window) {
    // SDL only reads the pixels while it sets the icon.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(kWindowIconRgba), kWindowIconSize, kWindowIconSize, 32,
        kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr)
        return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace cinaro

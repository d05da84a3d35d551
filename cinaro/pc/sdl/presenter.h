// Puts the 320x200 picture into an SDL window: palette lookup, scaling to
// the largest 4:3 rectangle with black bars, and sending what changed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/dac.h"

struct SDL_Window;

namespace cinaro {

class Presenter {
  public:
    virtual ~Presenter() = default;
    // The next present draws everything: the window was exposed, resized or
    // switched to or from full screen.
    virtual void invalidate() = 0;
    // Draws what changed since the last present (picture lines, palette),
    // or everything after invalidate(); clears dac.changed. True when the
    // picture or the palette had changed.
    virtual bool present(std::span<const std::uint8_t, kPixelCount> pixels, Dac& dac) = 0;
    // The last present could not draw the window at all (no surface);
    // SDL_GetError() tells why.
    virtual bool failed() const = 0;
};

// A presenter for `window`, which must outlive it.
std::unique_ptr<Presenter> makePresenter(SDL_Window* window);

}  // namespace cinaro

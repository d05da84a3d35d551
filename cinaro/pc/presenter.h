// Puts the 320x200 picture into a host window: palette lookup, scaling to
// the largest 4:3 rectangle with black bars, and sending what changed. Each
// host's back end has its own (cinaro/pc/sdl, cinaro/pc/sdl/x11).
#pragma once

#include <cstdint>
#include <span>

#include "cinaro/fli/fli.h"
#include "cinaro/pc/dac.h"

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

}  // namespace cinaro

// Drawing the window through the X server's rendering extension: the
// program converts only the parts of the 320x200 picture that changed and
// sends them once, and the server scales them into the window by nearest
// neighbour.
// Without it the presenter scales every changed tile to the window's size
// itself, which at large windows is most of the program's work. The tiles
// go in the requests themselves, not through shared memory: a few kilobytes
// a present, and no round trip to learn when the server has read them.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Window;

namespace tavrin::sdl {

class ServerScaling {
  public:
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };

    virtual ~ServerScaling() = default;

    // The window's size as the server has it; false when it does not say.
    virtual bool window_size(int& width, int& height) = 0;
    // The value of one pixel of colour (r, g, b), 8 bits each, in the
    // picture's rows.
    virtual std::uint32_t pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) const = 0;
    // The 320x200 picture's row `y`, to be written before send().
    virtual std::uint32_t* row(int y) = 0;
    // The picture from now on fills `area` of a window of the given size;
    // the rest of the window is painted black.
    virtual void place(const Area& area, int window_width, int window_height) = 0;
    // Sends the picture's rectangle (x, y, width, height) and draws it,
    // scaled, into the window's rectangle (left, top, right - left,
    // bottom - top), given relative to the area.
    virtual void send(int x, int y, int width, int height) = 0;
    virtual void draw(int left, int top, int right, int bottom) = 0;
    // Sends what was drawn on its way; the rows may be written again at once.
    virtual void finish() = 0;
};

// None when the window is not on an X server, or the server lacks the
// rendering extension 0.6 or later or a visual of 8 bits a channel in
// 32-bit pixels of the host's byte order.
std::unique_ptr<ServerScaling> make_server_scaling(SDL_Window* window);

}  // namespace tavrin::sdl

// The window that shows the picture: the 320x200 frame through the palette,
// scaled by nearest neighbour with the 4:3 shape of a VGA monitor, or the
// 40-column text screen of the text mode. The X server scales it where it
// can (x11/server_scaling.h); elsewhere it is scaled into the window's own
// surface. It
// keeps its own copy of the picture handed down, so that it can draw the
// window again at any time.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tavrin/services/machine.h"
#include "tavrin/services/poll_pacing.h"
#include "tavrin/services/sdl/x11/server_scaling.h"
#include "tavrin/services/window_size.h"

namespace tavrin::sdl {

class Presenter {
  public:
    Presenter() = default;
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Starts the video subsystem and opens the window; false without a display.
    bool open();
    void close();
    bool is_open() const { return window_ != nullptr; }
    SDL_Window* window() const { return window_; }

    // Takes a new picture; it is shown at the next present.
    void take(const detail::FrameView& frame);

    // The whole window must be drawn again (exposed, resized).
    void invalidate() {
        full_redraw_ = true;
        size_known_ = false;
    }
    void toggle_full_screen();
    // After a change to the window: a window manager that ended the full
    // screen it made by itself (one of its own keys) leaves the window
    // windowed, and the full-screen record and the pointer follow.
    void follow_window_manager();

    // From when a changed picture will be presented (on the refresh's
    // grid), or PollPacer::kNoPresent when there is nothing new to show.
    std::int64_t next_present_ns() const;
    // Presents if the refresh period has passed since the last present and
    // there is something new to show. Both return false when the window
    // cannot be drawn: no surface for it (a display depth that the drawing
    // does not support), or no memory to convert the picture.
    [[nodiscard]] bool present_if_due(std::int64_t now_ns);
    // Presents whatever is new, now.
    [[nodiscard]] bool present();

  private:
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The picture as last handed down, and the tiles changed since the last present.
    struct Picture {
        std::int16_t mode = 0;
        std::int16_t columns = 80;
        std::int16_t rows = 25;
        std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
        std::array<std::uint8_t, 256 * 3> palette{};
        std::array<std::uint8_t, detail::kGridColumns * detail::kGridRows> cells{};
        std::span<const std::uint8_t> glyphs;
        detail::ChangedTiles changed{};
        // Of each changed tile, the lines and the columns (bit i: the i-th
        // from its top, its left) in which a pixel differs from what it held
        // at the last present.
        std::array<std::uint8_t, detail::kTileRows * detail::kTileColumns> changed_lines{};
        std::array<std::uint8_t, detail::kTileRows * detail::kTileColumns> changed_columns{};
        std::uint64_t version = 0;
    };

    Placement place(int surface_width, int surface_height) const;
    void build_lookup(const SDL_PixelFormat* format);
    void render_tiles(SDL_Surface* surface, const std::uint8_t* source,
                      const detail::ChangedTiles& tiles);
    void draw_text_screen();
    // present() through the X server.
    void present_on_server(bool full, const std::uint8_t* source, detail::ChangedTiles tiles);

    Picture picture_{};

    // The area of the surface that the window really shows, which is less
    // than the surface after a full-screen request that no window manager
    // carried out.
    void learn_window_size(const SDL_Surface* surface);
    void leave_desktop_full_screen();

    SDL_Window* window_ = nullptr;
    std::unique_ptr<ServerScaling> server_;
    bool size_known_ = false;
    int shown_width_ = 0;
    int shown_height_ = 0;
    // Where the window was and its size before full screen, to go back to.
    detail::ScreenRect windowed_{};
    detail::FullScreen full_screen_ = detail::FullScreen::No;
    // The manager has shown the window full screen since it was asked to.
    bool manager_showed_full_ = false;
    bool video_started_ = false;
    bool full_redraw_ = true;
    std::uint64_t shown_version_ = ~std::uint64_t{0};
    std::int16_t shown_mode_ = -1;
    std::array<std::uint8_t, 256 * 3> shown_palette_{};
    std::int64_t refresh_ns_ = 16'666'667;
    std::int64_t next_present_ns_ = 0;
    Uint32 lookup_format_ = 0;
    std::array<Uint32, 256> lookup_{};
    std::vector<int> x_map_;  // source column of each window column
    int mapped_width_ = -1;
    std::vector<Uint32> row_;
    std::vector<SDL_Rect> rects_;
    // The parts of the picture that a present on the server sends and draws.
    std::vector<SDL_Rect> parts_;
    std::vector<std::uint8_t> text_frame_;  // the text screen as attributes
};

}  // namespace tavrin::sdl

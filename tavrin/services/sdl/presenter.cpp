#include "tavrin/services/sdl/presenter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tavrin/services/colour_levels.h"
#include "tavrin/services/machine.h"
#include "tavrin/services/sdl/video_driver.h"
#include "tavrin/services/sdl/window_icon.h"
#include "tavrin/services/sdl/x11/display_loss.h"
#include "tavrin/services/window_size.h"

namespace tavrin::sdl {
namespace {

using detail::level_to_8bit;

// The colours of the text mode: light grey on black.
constexpr std::uint8_t kTextLevels[2][3] = {{0, 0, 0}, {42, 42, 42}};
// The picture at the 4:3 shape of a VGA monitor, once: the window's least size.
constexpr int kMinimumWindowHeight = 240;
// The lookup's format when the X server draws: no SDL pixel format has this value.
constexpr Uint32 kServerFormat = ~Uint32{0};

// Calls action(r, c0, c1) for each run of changed tiles c0..c1-1 in row r.
template <typename Action>
void for_each_run(const detail::ChangedTiles& tiles, Action&& action) {
    for (int r = 0; r < detail::kTileRows; ++r) {
        std::uint64_t mask = tiles[static_cast<std::size_t>(r)];
        while (mask != 0) {
            const int c0 = std::countr_zero(mask);
            const int c1 = c0 + std::countr_one(mask >> c0);
            mask &= ~(((std::uint64_t{1} << (c1 - c0)) - 1) << c0);
            action(r, c0, c1);
        }
    }
}

}  // namespace

Presenter::~Presenter() {
    close();
}

bool Presenter::open() {
    if (window_ != nullptr)
        return true;
    // The picture is drawn into the window's own surface, not through a renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!video_started_) {
        // SDL would otherwise try each driver it knows, and some print
        // errors on standard error when their display is missing.
        const VideoDriver choice = choose_video_driver(
            SDL_getenv("SDL_VIDEODRIVER"), SDL_getenv("DISPLAY"), SDL_getenv("WAYLAND_DISPLAY"));
        if (choice == VideoDriver::NoDisplay)
            return false;
        if (choice == VideoDriver::X11)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (choice == VideoDriver::Wayland)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        video_started_ = true;
        const char* current = SDL_GetCurrentVideoDriver();
        if (!driver_shows_a_window(current != nullptr ? current : "", choice)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_started_ = false;
            return false;
        }
    }
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        if (SDL_GetDisplayBounds(0, &usable) != 0)
            usable = SDL_Rect{};
    }
    const detail::WindowSize size = detail::window_size_for(usable.w, usable.h);
    // Without a window manager the window stays where it is put: on the
    // screen, never partly above or left of it.
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (usable.w > 0 && usable.h > 0) {
        const detail::WindowPosition at =
            detail::window_position_for(usable.x, usable.y, usable.w, usable.h, size);
        x = at.x;
        y = at.y;
    }
    window_ = SDL_CreateWindow("tavrin", x, y, size.width, size.height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
        return false;
    }
    set_window_icon(window_);
    server_ = make_server_scaling(window_);
    SDL_SetWindowMinimumSize(window_, kScreenWidth, kMinimumWindowHeight);
    // Presents follow the display's refresh, 60 Hz when it does not say,
    // at most 120 Hz.
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    int refresh_hz = 60;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        refresh_hz = std::min(mode.refresh_rate, 120);
    }
    refresh_ns_ = 1'000'000'000 / refresh_hz;
    full_screen_ = detail::FullScreen::No;
    full_redraw_ = true;
    size_known_ = false;
    shown_mode_ = -1;
    lookup_format_ = 0;
    mapped_width_ = -1;
    return true;
}

void Presenter::take(const detail::FrameView& frame) {
    Picture& p = picture_;
    p.mode = frame.mode;
    p.columns = frame.columns;
    p.rows = frame.rows;
    // Only the changed tiles are copied: most pictures change a few lines
    // at a time. On the way, which of their lines and columns differ, which
    // only the drawing on the server uses.
    const bool note_differences = server_ != nullptr;
    for_each_run(frame.changed, [&](int r, int c0, int c1) {
        const auto bytes = static_cast<std::size_t>(detail::kTile * (c1 - c0));
        for (int y = detail::kTile * r; y < detail::kTile * (r + 1); ++y) {
            const auto at = static_cast<std::size_t>(y * kScreenWidth + detail::kTile * c0);
            const auto line_bit = static_cast<std::uint8_t>(1u << (y - detail::kTile * r));
            for (int c = c0; note_differences && c < c1; ++c) {
                const std::size_t tile_at = at + static_cast<std::size_t>(detail::kTile * (c - c0));
                std::uint64_t before = 0, after = 0;
                std::memcpy(&before, &p.pixels[tile_at], sizeof before);
                std::memcpy(&after, &frame.pixels[tile_at], sizeof after);
                const std::uint64_t differ = before ^ after;
                if (differ == 0)
                    continue;
                std::uint8_t columns = 0;
                for (int b = 0; b < detail::kTile; ++b) {
                    const auto x = tile_at + static_cast<std::size_t>(b);
                    if (p.pixels[x] != frame.pixels[x])
                        columns |= static_cast<std::uint8_t>(1u << b);
                }
                const auto tile = static_cast<std::size_t>(r * detail::kTileColumns + c);
                p.changed_lines[tile] |= line_bit;
                p.changed_columns[tile] |= columns;
            }
            std::memcpy(&p.pixels[at], &frame.pixels[at], bytes);
        }
    });
    for (std::size_t r = 0; r < p.changed.size(); ++r)
        p.changed[r] |= frame.changed[r];
    std::copy(frame.palette.begin(), frame.palette.end(), p.palette.begin());
    // The graphics mode draws its text into the pixels; only the text
    // modes show the cells.
    if (frame.mode != 13)
        std::copy(frame.cells.begin(), frame.cells.end(), p.cells.begin());
    p.glyphs = frame.glyphs;
    p.version = frame.version;
}

void Presenter::close() {
    server_.reset();
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (video_started_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
    }
}

void Presenter::leave_desktop_full_screen() {
    SDL_SetWindowFullscreen(window_, 0);
    // A manager that did not act on the request gives nothing back.
    if (windowed_.width > 0 && windowed_.height > 0)
        SDL_SetWindowSize(window_, windowed_.width, windowed_.height);
}

void Presenter::follow_window_manager() {
    if (window_ == nullptr || full_screen_ != detail::FullScreen::ByDesktop)
        return;
    // Until the manager has carried out the request, the window is not
    // full screen yet; that is no sign of the manager ending it.
    const ManagerFullScreen shown = manager_full_screen(window_);
    if (shown == ManagerFullScreen::Yes) {
        manager_showed_full_ = true;
    } else if (shown == ManagerFullScreen::No && manager_showed_full_) {
        // SDL still takes the window for full screen, and would take the
        // next request to be one for what already is.
        leave_desktop_full_screen();
        full_screen_ = detail::FullScreen::No;
        SDL_ShowCursor(SDL_ENABLE);
        invalidate();
    }
}

void Presenter::toggle_full_screen() {
    if (window_ == nullptr)
        return;
    follow_window_manager();
    using detail::FullScreen;
    const FullScreen next = detail::toggled_full_screen(
        full_screen_, full_screen_ == FullScreen::No && can_be_made_full_screen(window_));
    if (full_screen_ == FullScreen::ByHand) {
        // Back where the window was, at the size it had.
        SDL_SetWindowMinimumSize(window_, kScreenWidth, kMinimumWindowHeight);
        SDL_SetWindowSize(window_, windowed_.width, windowed_.height);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    } else if (full_screen_ == FullScreen::ByDesktop) {
        leave_desktop_full_screen();
    } else if (next == FullScreen::ByDesktop) {
        SDL_GetWindowSize(window_, &windowed_.width, &windowed_.height);
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        manager_showed_full_ = false;
    } else {
        // Nobody would act on a full-screen request, and SDL would take the
        // window for the screen's size while it stays as it is. So the
        // window itself covers the screen.
        SDL_Rect screen{};
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0 || SDL_GetDisplayBounds(display, &screen) != 0)
            return;
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.width, &windowed_.height);
        const detail::Covering cover = detail::cover_screen(
            {screen.x, screen.y, screen.w, screen.h}, {kScreenWidth, kMinimumWindowHeight});
        SDL_SetWindowMinimumSize(window_, cover.least.width, cover.least.height);
        SDL_SetWindowPosition(window_, cover.window.x, cover.window.y);
        SDL_SetWindowSize(window_, cover.window.width, cover.window.height);
    }
    full_screen_ = next;
    // No mouse pointer over the full-screen picture.
    SDL_ShowCursor(next == FullScreen::No ? SDL_ENABLE : SDL_DISABLE);
    invalidate();
}

void Presenter::learn_window_size(const SDL_Surface* surface) {
    int width = surface->w;
    int height = surface->h;
    int server_width = 0;
    int server_height = 0;
    if (server_window_size(window_, server_width, server_height)) {
        width = std::min(width, server_width);
        height = std::min(height, server_height);
    }
    shown_width_ = width;
    shown_height_ = height;
    size_known_ = true;
}

Presenter::Placement Presenter::place(int w, int h) const {
    Placement p;
    // The largest 4:3 rectangle in the window, centred.
    if (static_cast<long>(w) * 3 > static_cast<long>(h) * 4) {
        p.height = h;
        p.width = h * 4 / 3;
    } else {
        p.width = w;
        p.height = w * 3 / 4;
    }
    p.x = (w - p.width) / 2;
    p.y = (h - p.height) / 2;
    return p;
}

void Presenter::build_lookup(const SDL_PixelFormat* format) {
    const std::int16_t mode = picture_.mode;
    const auto& levels = picture_.palette;
    for (int a = 0; a < 256; ++a) {
        const std::uint8_t* rgb = mode == 13 ? &levels[3 * a] : kTextLevels[a == 0 ? 0 : 1];
        const std::uint8_t r = level_to_8bit(rgb[0]);
        const std::uint8_t g = level_to_8bit(rgb[1]);
        const std::uint8_t b = level_to_8bit(rgb[2]);
        lookup_[a] = format != nullptr ? SDL_MapRGB(format, r, g, b) : server_->pixel(r, g, b);
    }
    std::copy(levels.begin(), levels.end(), shown_palette_.begin());
    lookup_format_ = format != nullptr ? format->format : kServerFormat;
}

void Presenter::render_tiles(SDL_Surface* surface, const std::uint8_t* source,
                             const detail::ChangedTiles& tiles) {
    rects_.clear();
    const Placement p =
        place(std::min(surface->w, shown_width_), std::min(surface->h, shown_height_));
    if (p.width <= 0 || p.height <= 0)
        return;
    if (mapped_width_ != p.width) {
        x_map_.resize(static_cast<std::size_t>(p.width));
        for (int x = 0; x < p.width; ++x)
            x_map_[static_cast<std::size_t>(x)] = x * kScreenWidth / p.width;
        row_.resize(static_cast<std::size_t>(p.width));
        mapped_width_ = p.width;
    }
    // The first window column that shows source column sx.
    const auto column_of = [&](int sx) { return (sx * p.width + kScreenWidth - 1) / kScreenWidth; };
    const auto row_of = [&](int sy) { return p.y + sy * p.height / kScreenHeight; };
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    // Many pieces in one band of rows go to the display as one.
    int row = -1;
    std::size_t first_rect = 0;
    const auto join_row = [&] {
        if (rects_.size() - first_rect > 4) {
            SDL_Rect band = rects_[first_rect];
            const SDL_Rect& last = rects_.back();
            band.w = last.x + last.w - band.x;
            rects_.resize(first_rect);
            rects_.push_back(band);
        }
    };
    for_each_run(tiles, [&](int r, int c0, int c1) {
        if (r != row) {
            join_row();
            row = r;
            first_rect = rects_.size();
        }
        const int sx0 = detail::kTile * c0;
        const int sx1 = detail::kTile * c1;
        const int dx0 = column_of(sx0);
        const int dx1 = column_of(sx1);
        if (dx1 <= dx0)
            return;
        for (int y = detail::kTile * r; y < detail::kTile * (r + 1); ++y) {
            const int top = row_of(y);
            const int bottom = row_of(y + 1);
            if (bottom <= top)
                continue;
            // The palette looked up once per source pixel, then widened.
            Uint32 converted[kScreenWidth];
            const std::uint8_t* src = source + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
            for (int x = sx0; x < sx1; ++x)
                converted[x] = lookup_[src[x]];
            for (int dx = dx0; dx < dx1; ++dx) {
                row_[static_cast<std::size_t>(dx - dx0)] =
                    converted[x_map_[static_cast<std::size_t>(dx)]];
            }
            const std::size_t bytes = static_cast<std::size_t>(dx1 - dx0) * 4;
            for (int dy = top; dy < bottom; ++dy) {
                std::memcpy(pixels + static_cast<std::ptrdiff_t>(dy) * surface->pitch +
                                static_cast<std::ptrdiff_t>(p.x + dx0) * 4,
                            row_.data(), bytes);
            }
        }
        const int top = row_of(detail::kTile * r);
        rects_.push_back(
            SDL_Rect{p.x + dx0, top, dx1 - dx0, row_of(detail::kTile * (r + 1)) - top});
    });
    join_row();
}

void Presenter::present_on_server(bool full, const std::uint8_t* source,
                                  detail::ChangedTiles tiles) {
    const Placement p = place(shown_width_, shown_height_);
    if (full)
        server_->place({p.x, p.y, p.width, p.height}, shown_width_, shown_height_);
    if (p.width > 0 && p.height > 0) {
        // The first window column and line, within the area, that show
        // source column sx and line sy.
        const auto column_of = [&](int sx) {
            return (sx * p.width + kScreenWidth - 1) / kScreenWidth;
        };
        const auto line_of = [&](int sy) {
            return (sy * p.height + kScreenHeight - 1) / kScreenHeight;
        };
        // Of a run of changed tiles, only the box around the lines and
        // columns in which a pixel differs is sent and scaled: the outline
        // of a box changes one line or one column of most tiles it touches,
        // and the scaling is most of the server's work. All of it after a
        // full redraw. Every part is on the server before any is drawn: a
        // line of the window at the edge of a part may show a source line
        // next to it.
        parts_.clear();
        for_each_run(tiles, [&](int r, int c0, int c1) {
            int x0 = detail::kTile * c0, x1 = detail::kTile * c1;
            int y0 = detail::kTile * r, y1 = detail::kTile * (r + 1);
            if (!full) {
                std::uint8_t lines = 0;
                x0 = kScreenWidth;
                x1 = 0;
                for (int c = c0; c < c1; ++c) {
                    const auto tile = static_cast<std::size_t>(r * detail::kTileColumns + c);
                    const std::uint8_t columns = picture_.changed_columns[tile];
                    if (columns == 0)
                        continue;
                    lines |= picture_.changed_lines[tile];
                    x0 = std::min(x0, detail::kTile * c + std::countr_zero(columns));
                    x1 = std::max(x1, detail::kTile * (c + 1) - std::countl_zero(columns));
                }
                if (lines == 0)
                    return;
                y0 = detail::kTile * r + std::countr_zero(lines);
                y1 = detail::kTile * (r + 1) - std::countl_zero(lines);
            }
            parts_.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
        });
        for (const SDL_Rect& part : parts_) {
            for (int y = part.y; y < part.y + part.h; ++y) {
                std::uint32_t* out = server_->row(y);
                const std::uint8_t* src = source + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
                for (int x = part.x; x < part.x + part.w; ++x)
                    out[x] = lookup_[src[x]];
            }
            server_->send(part.x, part.y, part.w, part.h);
        }
        for (const SDL_Rect& part : parts_) {
            server_->draw(column_of(part.x), line_of(part.y), column_of(part.x + part.w),
                          line_of(part.y + part.h));
        }
    }
    server_->finish();
}

void Presenter::draw_text_screen() {
    // The text grid drawn as 8x8 cells of attribute 1 on 0.
    text_frame_.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
    const Picture& st = picture_;
    const auto& cells = picture_.cells;
    const int columns = std::min<int>(st.columns, kScreenWidth / 8);
    for (int r = 0; r < st.rows && r < detail::kGridRows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::uint8_t code = cells[static_cast<std::size_t>(r) * detail::kGridColumns + c];
            if (code == 0)
                continue;
            const std::uint8_t* g = &picture_.glyphs[8 * std::size_t{code}];
            for (int dy = 0; dy < 8; ++dy) {
                for (int dx = 0; dx < 8; ++dx) {
                    if (g[dy] & (0x80u >> dx)) {
                        text_frame_[static_cast<std::size_t>(8 * r + dy) * kScreenWidth + 8 * c +
                                    dx] = 1;
                    }
                }
            }
        }
    }
}

std::int64_t Presenter::next_present_ns() const {
    if (window_ == nullptr || (!full_redraw_ && picture_.version == shown_version_))
        return detail::PollPacer::kNoPresent;
    return next_present_ns_;
}

bool Presenter::present_if_due(std::int64_t now_ns) {
    if (next_present_ns() > now_ns)
        return true;
    if (!present())
        return false;
    // Keeps the refresh's pace on average though presents come a little late.
    next_present_ns_ = next_present_ns_ + 2 * refresh_ns_ > now_ns ? next_present_ns_ + refresh_ns_
                                                                   : now_ns + refresh_ns_;
    return true;
}

bool Presenter::present() {
    if (window_ == nullptr)
        return true;
    const std::uint64_t version = picture_.version;
    const std::int16_t mode = picture_.mode;
    if (!full_redraw_ && version == shown_version_)
        return true;
    // Where the picture is drawn: on the server, or into the window's
    // surface or, for an unusual window format, into a staging surface of
    // the window's size in 32 bits that SDL converts.
    SDL_Surface* surface = nullptr;
    SDL_Surface* target = nullptr;
    SDL_Surface* staging = nullptr;
    if (server_ != nullptr) {
        if (!size_known_) {
            if (!server_->window_size(shown_width_, shown_height_))
                SDL_GetWindowSizeInPixels(window_, &shown_width_, &shown_height_);
            size_known_ = true;
            full_redraw_ = true;
        }
    } else {
        surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr)
            return false;
        if (!size_known_) {
            learn_window_size(surface);
            full_redraw_ = true;
        }
        target = surface;
        if (surface->format->BytesPerPixel != 4) {
            staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                     SDL_PIXELFORMAT_XRGB8888);
            if (staging == nullptr)
                return false;
            target = staging;
            full_redraw_ = true;
        }
    }
    // The text screen is always drawn whole; a new palette changes every pixel.
    const Uint32 format = target != nullptr ? target->format->format : kServerFormat;
    const bool full =
        mode != 13 || full_redraw_ || mode != shown_mode_ || lookup_format_ != format ||
        !std::equal(shown_palette_.begin(), shown_palette_.end(), picture_.palette.begin());
    detail::ChangedTiles tiles = picture_.changed;
    picture_.changed = detail::ChangedTiles{};
    if (full)
        tiles.fill((std::uint64_t{1} << detail::kTileColumns) - 1);
    const std::uint8_t* source = picture_.pixels.data();
    if (mode != 13) {
        draw_text_screen();
        source = text_frame_.data();
    }

    if (target == nullptr) {
        if (full)
            build_lookup(nullptr);
        present_on_server(full, source, tiles);
    } else {
        if (SDL_MUSTLOCK(target))
            SDL_LockSurface(target);
        if (full) {
            build_lookup(target->format);
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        }
        render_tiles(target, source, tiles);
        if (SDL_MUSTLOCK(target))
            SDL_UnlockSurface(target);
        if (staging != nullptr) {
            SDL_BlitSurface(staging, nullptr, surface, nullptr);
            SDL_FreeSurface(staging);
            SDL_UpdateWindowSurface(window_);
        } else if (full) {
            SDL_UpdateWindowSurface(window_);
        } else if (!rects_.empty()) {
            SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
        }
    }
    picture_.changed_lines.fill(0);
    picture_.changed_columns.fill(0);
    shown_version_ = version;
    shown_mode_ = mode;
    full_redraw_ = false;
    return true;
}

}  // namespace tavrin::sdl

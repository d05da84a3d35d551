#include "cinaro/pc/sdl/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "cinaro/pc/scaler.h"
#include "cinaro/pc/sdl/x11/x_connection.h"
#include "cinaro/pc/sdl/x11/x_presenter.h"
#include "cinaro/pc/vga.h"

namespace cinaro {
namespace {

// Converts and scales into the window's own framebuffer, which SDL sends to
// the display (X11 shared memory where it can).
class SurfacePresenter final : public Presenter {
  public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

    void invalidate() override { redrawAll_ = true; }
    bool present(std::span<const std::uint8_t, kPixelCount> pixels, Dac& dac) override;
    bool failed() const override { return failed_; }

  private:
    SDL_Window* window_;
    std::array<std::uint8_t, kPixelCount> shownPixels_{};
    std::array<std::uint32_t, 256> mapped_{};
    std::uint32_t mappedFormat_ = 0;
    PictureScaler scaler_;
    int surfaceW_ = 0, surfaceH_ = 0;
    // Where the picture goes in the part of the surface the window shows.
    PictureArea area_;
    bool redrawAll_ = true;
    bool failed_ = false;
};

bool SurfacePresenter::present(std::span<const std::uint8_t, kPixelCount> pixels, Dac& dac) {
    // Only the band of lines that changed goes out again: most frames of an
    // animation change a small part of the picture.
    std::optional<RowBand> band = changedRows(pixels, shownPixels_);
    const bool changed = band.has_value() || dac.changed;
    if (!changed && !redrawAll_) {
        return false;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    failed_ = surface == nullptr;
    if (surface == nullptr) {
        return false;
    }
    const bool full = redrawAll_ || surface->w != surfaceW_ || surface->h != surfaceH_;
    if (full) {
        surfaceW_ = surface->w;
        surfaceH_ = surface->h;
        // SDL makes the surface at the size it takes the window for; only
        // the part the window really has is seen.
        int seenW = surface->w, seenH = surface->h;
        int realW = 0, realH = 0;
        if (windowSizeOnServer(window_, realW, realH)) {
            seenW = std::min(seenW, realW);
            seenH = std::min(seenH, realH);
        }
        area_ = fitPicture(seenW, seenH);
        scaler_.setArea(area_.w, area_.h);
    }
    // The area follows from the surface's and the window's size alone.
    const PictureArea& area = area_;
    bool allRows = full;
    if (dac.changed || full || mappedFormat_ != surface->format->format) {
        mapPalette(dac.levels(), mapped_, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            return SDL_MapRGB(surface->format, r, g, b);
        });
        mappedFormat_ = surface->format->format;
        dac.changed = false;
        allRows = true;
    }
    if (allRows) {
        band = RowBand{0, kScreenHeight - 1};
    }
    if (full) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    const LineRange lines = band ? scaledLines(*band, area.h) : LineRange{};
    if (area.w > 0 && area.h > 0 && lines.end > lines.begin) {
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
            return false;
        }
        const int bytesPerPixel = surface->format->BytesPerPixel;
        auto* origin = static_cast<std::uint8_t*>(surface->pixels) +
                       static_cast<std::ptrdiff_t>(area.y) * surface->pitch +
                       static_cast<std::ptrdiff_t>(area.x) * bytesPerPixel;
        scaler_.draw(pixels, mapped_, origin, surface->pitch, bytesPerPixel, lines);
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
    }
    if (full) {
        SDL_UpdateWindowSurface(window_);
    } else if (lines.end > lines.begin) {
        SDL_Rect rect{area.x, area.y + lines.begin, area.w, lines.end - lines.begin};
        SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
    if (band) {
        const auto first = static_cast<std::ptrdiff_t>(band->first) * kScreenWidth;
        const auto end = static_cast<std::ptrdiff_t>(band->last + 1) * kScreenWidth;
        std::copy(pixels.begin() + first, pixels.begin() + end, shownPixels_.begin() + first);
    }
    redrawAll_ = false;
    return changed;
}

}  // namespace

std::unique_ptr<Presenter> makePresenter(SDL_Window* window) {
    // CINARO_PRESENT=software converts and scales in the program even where
    // the X server could scale (the tests run both ways); =xrender, or
    // nothing, lets the X server scale where it has the rendering extension.
    const char* choice = std::getenv("CINARO_PRESENT");
    if (choice == nullptr || std::strcmp(choice, "software") != 0) {
        if (std::unique_ptr<Presenter> x = makeXRenderPresenter(window)) {
            return x;
        }
    }
    return std::make_unique<SurfacePresenter>(window);
}

}  // namespace cinaro

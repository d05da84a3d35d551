#include "cinaro/pc/sdl/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "cinaro/pc/vga.h"

namespace cinaro {
namespace {

// Converts and scales into the window's own framebuffer.
class SurfacePresenter final : public Presenter {
  public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

    void invalidate() override { redrawAll_ = true; }
    bool present(std::span<const std::uint8_t, kPixelCount> pixels, Dac& dac) override;
    bool failed() const override { return failed_; }

  private:
    struct Layout {
        int surfaceW = 0, surfaceH = 0;
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Layout&) const = default;
    };

    // Draws the window lines [rowBegin, rowEnd) of the picture area.
    void drawPicture(std::span<const std::uint8_t, kPixelCount> pixels, SDL_Surface* surface,
                     const Layout& layout, int rowBegin, int rowEnd);

    SDL_Window* window_;
    std::array<std::uint8_t, kPixelCount> shownPixels_{};
    std::array<std::uint32_t, 256> mapped_{};
    std::uint32_t mappedFormat_ = 0;
    std::vector<int> sourceColumn_;
    // Window pixels that each source column covers in the picture area.
    std::array<int, kScreenWidth> columnRun_{};
    Layout layout_;
    bool redrawAll_ = true;
    bool failed_ = false;
};

bool SurfacePresenter::present(std::span<const std::uint8_t, kPixelCount> pixels, Dac& dac) {
    // Only the band of lines that changed goes out again: most frames of an
    // animation change a small part of the picture.
    auto rowChanged = [&](int y) {
        std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
        return std::memcmp(pixels.data() + at, shownPixels_.data() + at, kScreenWidth) != 0;
    };
    int firstRow = 0;
    while (firstRow < kScreenHeight && !rowChanged(firstRow)) {
        ++firstRow;
    }
    const bool changed = firstRow < kScreenHeight || dac.changed;
    if (!changed && !redrawAll_) {
        return false;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    failed_ = surface == nullptr;
    if (surface == nullptr) {
        return false;
    }
    Layout layout;
    layout.surfaceW = surface->w;
    layout.surfaceH = surface->h;
    // The largest 4:3 rectangle that fits, centred; the rest is black.
    if (static_cast<long>(surface->w) * 3 >= static_cast<long>(surface->h) * 4) {
        layout.h = surface->h;
        layout.w = surface->h * 4 / 3;
    } else {
        layout.w = surface->w;
        layout.h = surface->w * 3 / 4;
    }
    layout.x = (surface->w - layout.w) / 2;
    layout.y = (surface->h - layout.h) / 2;
    bool full = redrawAll_ || !(layout == layout_);
    if (!(layout == layout_)) {
        layout_ = layout;
        sourceColumn_.resize(static_cast<std::size_t>(std::max(layout.w, 0)));
        columnRun_.fill(0);
        for (int dx = 0; dx < layout.w; ++dx) {
            int sx = dx * kScreenWidth / layout.w;
            sourceColumn_[static_cast<std::size_t>(dx)] = sx;
            ++columnRun_[static_cast<std::size_t>(sx)];
        }
    }
    bool allRows = full;
    if (dac.changed || mappedFormat_ != surface->format->format) {
        const auto& levels = dac.levels();
        for (std::size_t i = 0; i < 256; ++i) {
            mapped_[i] =
                SDL_MapRGB(surface->format, expandDacLevel(levels[3 * i]),
                           expandDacLevel(levels[3 * i + 1]), expandDacLevel(levels[3 * i + 2]));
        }
        mappedFormat_ = surface->format->format;
        dac.changed = false;
        allRows = true;
    }
    int lastRow = kScreenHeight - 1;
    if (allRows) {
        firstRow = 0;
    } else {
        while (lastRow > firstRow && !rowChanged(lastRow)) {
            --lastRow;
        }
    }
    if (full) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    // The window lines whose nearest source line lies in the band.
    int rowBegin = (firstRow * layout.h + kScreenHeight - 1) / kScreenHeight;
    int rowEnd = std::min(layout.h, ((lastRow + 1) * layout.h + kScreenHeight - 1) / kScreenHeight);
    drawPicture(pixels, surface, layout, rowBegin, rowEnd);
    if (full) {
        SDL_UpdateWindowSurface(window_);
    } else if (rowEnd > rowBegin) {
        SDL_Rect band{layout.x, layout.y + rowBegin, layout.w, rowEnd - rowBegin};
        SDL_UpdateWindowSurfaceRects(window_, &band, 1);
    }
    std::copy(pixels.begin(), pixels.end(), shownPixels_.begin());
    redrawAll_ = false;
    return changed;
}

void SurfacePresenter::drawPicture(std::span<const std::uint8_t, kPixelCount> pixels,
                                   SDL_Surface* surface, const Layout& layout, int rowBegin,
                                   int rowEnd) {
    if (layout.w <= 0 || layout.h <= 0) {
        return;
    }
    const int bytesPerPixel = surface->format->BytesPerPixel;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        return;
    }
    auto* base = static_cast<std::uint8_t*>(surface->pixels);
    std::array<std::uint32_t, kScreenWidth> sourceRow{};
    const std::uint8_t* previousRow = nullptr;
    int previousSource = -1;
    for (int dy = rowBegin; dy < rowEnd; ++dy) {
        int sy = dy * kScreenHeight / layout.h;
        std::uint8_t* row = base + static_cast<std::ptrdiff_t>(layout.y + dy) * surface->pitch +
                            static_cast<std::ptrdiff_t>(layout.x) * bytesPerPixel;
        const std::size_t rowBytes = static_cast<std::size_t>(layout.w) * bytesPerPixel;
        if (sy == previousSource && previousRow != nullptr) {
            // A repeated source line: copy the scaled line above.
            std::memcpy(row, previousRow, rowBytes);
        } else {
            // One palette lookup per source pixel, then widen.
            const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(sy) * kScreenWidth;
            if (bytesPerPixel == 4) {
                auto* out = reinterpret_cast<std::uint32_t*>(row);
                for (std::size_t x = 0; x < kScreenWidth; ++x) {
                    const std::uint32_t v = mapped_[src[x]];
                    for (int n = columnRun_[x]; n > 0; --n) {
                        *out++ = v;
                    }
                }
            } else {
                for (int x = 0; x < kScreenWidth; ++x) {
                    sourceRow[static_cast<std::size_t>(x)] = mapped_[src[x]];
                }
                for (int dx = 0; dx < layout.w; ++dx) {
                    std::uint32_t v = sourceRow[static_cast<std::size_t>(
                        sourceColumn_[static_cast<std::size_t>(dx)])];
                    std::uint8_t* out = row + static_cast<std::ptrdiff_t>(dx) * bytesPerPixel;
                    switch (bytesPerPixel) {
                        case 1:
                            out[0] = static_cast<std::uint8_t>(v);
                            break;
                        case 2: {
                            auto w16 = static_cast<std::uint16_t>(v);
                            std::memcpy(out, &w16, 2);
                            break;
                        }
                        default:
                            std::memcpy(out, &v, 3);
                            break;
                    }
                }
            }
            previousSource = sy;
        }
        previousRow = row;
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
}

}  // namespace

std::unique_ptr<Presenter> makePresenter(SDL_Window* window) {
    return std::make_unique<SurfacePresenter>(window);
}

}  // namespace cinaro

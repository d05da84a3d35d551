#include "cinaro/pc/sdl/x11/x_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

#include "cinaro/pc/scaler.h"
#include "cinaro/pc/vga.h"

namespace cinaro {
namespace {

// Set by the error handler that is in place while the shared memory is
// attached: a server that cannot reach our segment (another machine, a
// different IPC namespace) answers with an error, not a failed call.
bool attachFailed = false;

int noteAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

// The shift of an 8-bit channel mask, or -1 for any other mask.
int channelShift(unsigned long mask) {
    if (mask == 0) {
        return -1;
    }
    const int shift = std::countr_zero(mask);
    return (mask >> shift) == 0xFF ? shift : -1;
}

class XRenderPresenter final : public Presenter {
  public:
    XRenderPresenter(SDL_Window* window, Display* display, Window target)
        : sdlWindow_(window), display_(display), window_(target) {}
    ~XRenderPresenter() override;
    XRenderPresenter(const XRenderPresenter&) = delete;
    XRenderPresenter& operator=(const XRenderPresenter&) = delete;

    bool init();
    void invalidate() override { redrawAll_ = true; }
    bool present(std::span<const std::uint8_t, kPixelCount> pixels, Dac& dac) override;
    // Everything it draws with is had in init(); after that the server does
    // the drawing, and a present has nothing that can fail.
    bool failed() const override { return false; }

  private:
    bool createImage(Visual* visual, int depth);
    void fillBars(int windowW, int windowH);
    void setTransform(const ScalePiece& column, const ScalePiece& line);
    // Returns once the server has read the shared lines of the last put.
    void awaitSharedImage();

    SDL_Window* sdlWindow_;
    Display* display_;
    Window window_;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    // The request number of the last put from the shared lines; the server
    // has read them once it has answered a request this far on.
    unsigned long putSerial_ = 0;
    Picture source_ = 0;
    Picture target_ = 0;
    int redShift_ = 0, greenShift_ = 0, blueShift_ = 0;

    std::array<std::uint8_t, kPixelCount> shownPixels_{};
    std::array<std::uint32_t, 256> mapped_{};
    // The window's size as SDL has it, and as the server has it.
    int sdlW_ = 0, sdlH_ = 0;
    int windowW_ = 0, windowH_ = 0;
    PictureArea area_;
    AxisScale columns_, lines_;
    // The pieces whose offsets the source's transform holds now.
    std::optional<std::pair<std::int32_t, std::int32_t>> transformOffsets_;
    bool redrawAll_ = true;
};

bool XRenderPresenter::createImage(Visual* visual, int depth) {
    if (XShmQueryExtension(display_)) {
        image_ = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                 &shm_, kScreenWidth, kScreenHeight);
        if (image_ != nullptr && image_->bits_per_pixel == 32) {
            shm_.shmid = shmget(IPC_PRIVATE,
                                static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                                IPC_CREAT | 0600);
            if (shm_.shmid >= 0) {
                shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
                if (shm_.shmaddr != reinterpret_cast<char*>(-1)) {
                    shm_.readOnly = False;
                    XSync(display_, False);
                    attachFailed = false;
                    auto* previous = XSetErrorHandler(noteAttachError);
                    const bool attached = XShmAttach(display_, &shm_) != 0;
                    XSync(display_, False);
                    XSetErrorHandler(previous);
                    if (attached && !attachFailed) {
                        image_->data = shm_.shmaddr;
                        shared_ = true;
                    } else {
                        shmdt(shm_.shmaddr);
                    }
                }
                // Gone once both sides have let go of it.
                shmctl(shm_.shmid, IPC_RMID, nullptr);
            }
        }
        if (shared_) {
            return true;
        }
        if (image_ != nullptr) {
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
    }
    image_ = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                          kScreenWidth, kScreenHeight, 32, 0);
    if (image_ == nullptr || image_->bits_per_pixel != 32) {
        return false;
    }
    image_->data = static_cast<char*>(
        std::calloc(static_cast<std::size_t>(image_->bytes_per_line), kScreenHeight));
    return image_->data != nullptr;
}

bool XRenderPresenter::init() {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Filters and transforms came with 0.6.
    if (!XRenderQueryExtension(display_, &eventBase, &errorBase) ||
        !XRenderQueryVersion(display_, &major, &minor) || (major == 0 && minor < 6)) {
        return false;
    }
    // Pixels of 8 bits a channel, written as SDL would write them into
    // the window; a direct-colour visual (Xvfb's default at depth 24) has
    // SDL's ramp in its colour map, so the same values show the same colours.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes) || attributes.visual == nullptr ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor)) {
        return false;
    }
    Visual* visual = attributes.visual;
    redShift_ = channelShift(visual->red_mask);
    greenShift_ = channelShift(visual->green_mask);
    blueShift_ = channelShift(visual->blue_mask);
    const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (redShift_ < 0 || greenShift_ < 0 || blueShift_ < 0 ||
        ImageByteOrder(display_) != hostOrder) {
        return false;
    }
    XRenderPictFormat* format = XRenderFindVisualFormat(display_, visual);
    if (format == nullptr || !createImage(visual, attributes.depth)) {
        return false;
    }
    pixmap_ = XCreatePixmap(display_, window_, kScreenWidth, kScreenHeight,
                            static_cast<unsigned>(attributes.depth));
    gc_ = XCreateGC(display_, pixmap_, 0, nullptr);
    source_ = XRenderCreatePicture(display_, pixmap_, format, 0, nullptr);
    XRenderSetPictureFilter(display_, source_, FilterNearest, nullptr, 0);
    target_ = XRenderCreatePicture(display_, window_, format, 0, nullptr);
    return true;
}

XRenderPresenter::~XRenderPresenter() {
    if (target_ != 0) {
        XRenderFreePicture(display_, target_);
    }
    if (source_ != 0) {
        XRenderFreePicture(display_, source_);
    }
    if (gc_ != nullptr) {
        XFreeGC(display_, gc_);
    }
    if (pixmap_ != 0) {
        XFreePixmap(display_, pixmap_);
    }
    if (shared_) {
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
    }
    if (image_ != nullptr) {
        // Frees the pixel memory too, unless it was shared.
        XDestroyImage(image_);
    }
}

void XRenderPresenter::fillBars(int windowW, int windowH) {
    const XRenderColor black{0, 0, 0, 0xFFFF};
    const PictureArea& a = area_;
    const XRectangle bars[4] = {
        {0, 0, static_cast<unsigned short>(windowW), static_cast<unsigned short>(a.y)},
        {0, static_cast<short>(a.y + a.h), static_cast<unsigned short>(windowW),
         static_cast<unsigned short>(windowH - a.y - a.h)},
        {0, static_cast<short>(a.y), static_cast<unsigned short>(a.x),
         static_cast<unsigned short>(a.h)},
        {static_cast<short>(a.x + a.w), static_cast<short>(a.y),
         static_cast<unsigned short>(windowW - a.x - a.w), static_cast<unsigned short>(a.h)},
    };
    for (const XRectangle& bar : bars) {
        if (bar.width > 0 && bar.height > 0) {
            XRenderFillRectangle(display_, PictOpSrc, target_, &black, bar.x, bar.y, bar.width,
                                 bar.height);
        }
    }
}

void XRenderPresenter::setTransform(const ScalePiece& column, const ScalePiece& line) {
    const std::pair<std::int32_t, std::int32_t> offsets{column.offset, line.offset};
    if (transformOffsets_ == offsets) {
        return;
    }
    XTransform transform{};
    transform.matrix[0][0] = columns_.scale;
    transform.matrix[0][2] = column.offset;
    transform.matrix[1][1] = lines_.scale;
    transform.matrix[1][2] = line.offset;
    transform.matrix[2][2] = XDoubleToFixed(1);
    XRenderSetPictureTransform(display_, source_, &transform);
    transformOffsets_ = offsets;
}

void XRenderPresenter::awaitSharedImage() {
    // The server's completion event, or any later answer, says it has read
    // the shared lines; a round trip only when none has come yet.
    if (LastKnownRequestProcessed(display_) >= putSerial_) {
        return;
    }
    XEventsQueued(display_, QueuedAfterReading);
    if (LastKnownRequestProcessed(display_) < putSerial_) {
        XSync(display_, False);
    }
}

bool XRenderPresenter::present(std::span<const std::uint8_t, kPixelCount> pixels, Dac& dac) {
    ChangedParts parts = changedParts(pixels, shownPixels_);
    const bool changed = parts.count > 0 || dac.changed;
    if (!changed && !redrawAll_) {
        return false;
    }
    int sdlW = 0, sdlH = 0;
    SDL_GetWindowSizeInPixels(sdlWindow_, &sdlW, &sdlH);
    const bool full = redrawAll_ || sdlW != sdlW_ || sdlH != sdlH_;
    if (full) {
        sdlW_ = sdlW;
        sdlH_ = sdlH;
        // The size the window has on the server, which is not always the
        // one SDL takes it for: a full-screen request that nobody acts on
        // leaves the window as it was.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) != 0) {
            windowW_ = attributes.width;
            windowH_ = attributes.height;
        } else {
            windowW_ = sdlW;
            windowH_ = sdlH;
        }
        const PictureArea area = fitPicture(windowW_, windowH_);
        if (area.w != area_.w || area.h != area_.h || columns_.pieces.empty()) {
            columns_ = exactAxisScale(kScreenWidth, area.w);
            lines_ = exactAxisScale(kScreenHeight, area.h);
            transformOffsets_.reset();
        }
        area_ = area;
    }
    const PictureArea& area = area_;
    if (dac.changed || full) {
        mapPalette(dac.levels(), mapped_, [this](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            return std::uint32_t{r} << redShift_ | std::uint32_t{g} << greenShift_ |
                   std::uint32_t{b} << blueShift_;
        });
        dac.changed = false;
        parts = wholePicture();
    }
    if (parts.count > 0) {
        awaitSharedImage();
    }
    // The changed parts go to the server once, unscaled, and are kept as
    // shown.
    for (const PictureRect& part : parts.rects()) {
        for (int y = part.y0; y < part.y1; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
            const std::uint8_t* src = pixels.data() + at;
            auto* out = reinterpret_cast<std::uint32_t*>(
                image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
            for (int x = part.x0; x < part.x1; ++x) {
                out[x] = mapped_[src[x]];
            }
            std::copy(src + part.x0, src + part.x1, shownPixels_.data() + at + part.x0);
        }
        const auto w = static_cast<unsigned>(part.x1 - part.x0);
        const auto h = static_cast<unsigned>(part.y1 - part.y0);
        if (shared_) {
            // The server answers the last put when it has read them all.
            const bool last = &part == &parts.rects().back();
            putSerial_ = NextRequest(display_);
            XShmPutImage(display_, pixmap_, gc_, image_, part.x0, part.y0, part.x0, part.y0, w, h,
                         last ? True : False);
        } else {
            XPutImage(display_, pixmap_, gc_, image_, part.x0, part.y0, part.x0, part.y0, w, h);
        }
    }
    if (full) {
        fillBars(windowW_, windowH_);
    }
    // Where each part lands in the area: its columns and its lines.
    std::array<std::pair<LineRange, LineRange>, ChangedParts::kMaxParts> scaled{};
    for (std::size_t i = 0; i < parts.count; ++i) {
        const PictureRect& part = parts.parts[i];
        scaled[i] = {scaledSpan(part.x0, part.x1, kScreenWidth, area.w),
                     scaledSpan(part.y0, part.y1, kScreenHeight, area.h)};
    }
    // Piece by piece, so that the transform changes as seldom as it can.
    for (const ScalePiece& line : lines_.pieces) {
        for (const ScalePiece& column : columns_.pieces) {
            for (std::size_t i = 0; i < parts.count; ++i) {
                const auto& [across, down] = scaled[i];
                const int left = std::max(column.begin, across.begin);
                const int right = std::min(column.end, across.end);
                const int top = std::max(line.begin, down.begin);
                const int bottom = std::min(line.end, down.end);
                if (left >= right || top >= bottom) {
                    continue;
                }
                setTransform(column, line);
                XRenderComposite(display_, PictOpSrc, source_, None, target_, left, top, 0, 0,
                                 area.x + left, area.y + top, static_cast<unsigned>(right - left),
                                 static_cast<unsigned>(bottom - top));
            }
        }
    }
    // On its way, with no wait for the server: the next present waits, if
    // it must, before it writes the shared lines again.
    XFlush(display_);
    redrawAll_ = false;
    return changed;
}

}  // namespace

std::unique_ptr<Presenter> makeXRenderPresenter(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    // Short of memory the program's own path is tried instead, which says
    // why when it cannot draw either.
    try {
        auto presenter =
            std::make_unique<XRenderPresenter>(window, info.info.x11.display, info.info.x11.window);
        if (!presenter->init()) {
            return nullptr;
        }
        return presenter;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace cinaro

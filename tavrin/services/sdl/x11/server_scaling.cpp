#include "tavrin/services/sdl/x11/server_scaling.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include <bit>
#include <cstdlib>
#include <new>

namespace tavrin::sdl {
namespace {

// The picture's size (kScreenWidth, kScreenHeight of the services, whose
// header the X macros None and Bool would break).
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

// The shift of an 8-bit channel mask, or -1 for any other mask.
int channel_shift(unsigned long mask) {
    if (mask == 0)
        return -1;
    const int shift = std::countr_zero(mask);
    return (mask >> shift) == 0xFF ? shift : -1;
}

unsigned short extent(int v) {
    return static_cast<unsigned short>(v);
}

class XServerScaling final : public ServerScaling {
  public:
    XServerScaling(Display* display, Window window) : display_(display), window_(window) {}
    ~XServerScaling() override;
    XServerScaling(const XServerScaling&) = delete;
    XServerScaling& operator=(const XServerScaling&) = delete;

    bool init();

    bool window_size(int& width, int& height) override {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) == 0)
            return false;
        width = attributes.width;
        height = attributes.height;
        return true;
    }
    std::uint32_t pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return std::uint32_t{r} << red_shift_ | std::uint32_t{g} << green_shift_ |
               std::uint32_t{b} << blue_shift_;
    }
    std::uint32_t* row(int y) override {
        return reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) *
                                                                   image_->bytes_per_line);
    }
    void place(const Area& area, int window_width, int window_height) override;
    void send(int x, int y, int width, int height) override {
        XPutImage(display_, pixmap_, gc_, image_, x, y, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    }
    void draw(int left, int top, int right, int bottom) override {
        if (right <= left || bottom <= top)
            return;
        XRenderComposite(display_, PictOpSrc, source_, None, target_, left, top, 0, 0,
                         area_.x + left, area_.y + top, static_cast<unsigned>(right - left),
                         static_cast<unsigned>(bottom - top));
    }
    void finish() override { XFlush(display_); }

  private:
    bool create_image(Visual* visual, int depth);

    Display* display_;
    Window window_;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    Picture source_ = 0;
    Picture target_ = 0;
    int red_shift_ = 0, green_shift_ = 0, blue_shift_ = 0;
    Area area_{};
};

bool XServerScaling::create_image(Visual* visual, int depth) {
    image_ = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                          kScreenWidth, kScreenHeight, 32, 0);
    if (image_ == nullptr || image_->bits_per_pixel != 32)
        return false;
    image_->data = static_cast<char*>(
        std::calloc(static_cast<std::size_t>(image_->bytes_per_line), kScreenHeight));
    return image_->data != nullptr;
}

bool XServerScaling::init() {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Filters and transforms came with 0.6.
    if (!XRenderQueryExtension(display_, &event_base, &error_base) ||
        !XRenderQueryVersion(display_, &major, &minor) || (major == 0 && minor < 6))
        return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes) || attributes.visual == nullptr ||
        (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor))
        return false;
    Visual* visual = attributes.visual;
    red_shift_ = channel_shift(visual->red_mask);
    green_shift_ = channel_shift(visual->green_mask);
    blue_shift_ = channel_shift(visual->blue_mask);
    const int host_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (red_shift_ < 0 || green_shift_ < 0 || blue_shift_ < 0 ||
        ImageByteOrder(display_) != host_order)
        return false;
    XRenderPictFormat* format = XRenderFindVisualFormat(display_, visual);
    if (format == nullptr || !create_image(visual, attributes.depth))
        return false;
    pixmap_ = XCreatePixmap(display_, window_, kScreenWidth, kScreenHeight,
                            static_cast<unsigned>(attributes.depth));
    gc_ = XCreateGC(display_, pixmap_, 0, nullptr);
    source_ = XRenderCreatePicture(display_, pixmap_, format, 0, nullptr);
    XRenderSetPictureFilter(display_, source_, FilterNearest, nullptr, 0);
    target_ = XRenderCreatePicture(display_, window_, format, 0, nullptr);
    return true;
}

XServerScaling::~XServerScaling() {
    if (target_ != 0)
        XRenderFreePicture(display_, target_);
    if (source_ != 0)
        XRenderFreePicture(display_, source_);
    if (gc_ != nullptr)
        XFreeGC(display_, gc_);
    if (pixmap_ != 0)
        XFreePixmap(display_, pixmap_);
    // Frees the pixel memory too.
    if (image_ != nullptr)
        XDestroyImage(image_);
}

void XServerScaling::place(const Area& area, int window_width, int window_height) {
    area_ = area;
    const XRenderColor black{0, 0, 0, 0xFFFF};
    const XRectangle bars[4] = {
        {0, 0, extent(window_width), extent(area.y)},
        {0, static_cast<short>(area.y + area.height), extent(window_width),
         extent(window_height - area.y - area.height)},
        {0, static_cast<short>(area.y), extent(area.x), extent(area.height)},
        {static_cast<short>(area.x + area.width), static_cast<short>(area.y),
         extent(window_width - area.x - area.width), extent(area.height)},
    };
    for (const XRectangle& bar : bars) {
        if (bar.width > 0 && bar.height > 0)
            XRenderFillRectangle(display_, PictOpSrc, target_, &black, bar.x, bar.y, bar.width,
                                 bar.height);
    }
    if (area.width <= 0 || area.height <= 0)
        return;
    // Window pixel (dx, dy) of the area shows picture pixel
    // (dx * 320 / width, dy * 200 / height), as the presenter's own scaling
    // does. The server takes the pixel below the point that the pixel's
    // centre falls on: the offset takes that half step back, and one unit
    // more with the scale rounded up keeps a point that falls on a pixel's
    // edge on that pixel. At the whole multiples of 320x240 the two agree
    // exactly; elsewhere a line may show its neighbour at a seam.
    const auto scale = [](int source, int shown) {
        return static_cast<XFixed>((static_cast<long>(source) * 65536 + shown - 1) / shown);
    };
    const XFixed sx = scale(kScreenWidth, area.width);
    const XFixed sy = scale(kScreenHeight, area.height);
    XTransform transform{};
    transform.matrix[0][0] = sx;
    transform.matrix[0][2] = 1 - (sx + 1) / 2;
    transform.matrix[1][1] = sy;
    transform.matrix[1][2] = 1 - (sy + 1) / 2;
    transform.matrix[2][2] = XDoubleToFixed(1);
    XRenderSetPictureTransform(display_, source_, &transform);
}

}  // namespace

std::unique_ptr<ServerScaling> make_server_scaling(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    // Short of memory the presenter draws on its own, and says so when it
    // cannot either.
    try {
        auto scaling =
            std::make_unique<XServerScaling>(info.info.x11.display, info.info.x11.window);
        if (!scaling->init())
            return nullptr;
        return scaling;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace tavrin::sdl

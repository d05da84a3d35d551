/*
 * Scales a picture by area averaging in two separate steps, across and then down, and sets the
 * result in the middle of a background-coloured frame. The placement is worked out first from the
 * shapes of both kinds of pixel; its width and height then decide the weights for each direction.
 * Colours stay floats between the two steps and are rounded once, at the end.
 */
#include "tools/flitool/pictures/fit.h"

#include <algorithm>
#include <cmath>

namespace flitool::pictures {

namespace {

// One output pixel's share of the source line: source pixels `first` on,
// each with its weight; the weights add up to 1.
struct Span {
    std::size_t first = 0;
    std::vector<float> weights;
};

// For each of `outSize` pixels, the stretch of the `inSize` source pixels it
// covers, ends counted in fractions.
std::vector<Span> areaSpans(int inSize, int outSize) {
    std::vector<Span> spans(static_cast<std::size_t>(outSize));
    // Going from 5 pixels to 2 gives a scale of 2.5: output 0 covers 0 to 2.5 with weights 0.4,
    // 0.4, 0.2, and output 1 covers 2.5 to 5 with 0.2, 0.4, 0.4. When enlarging, a span may lie
    // within one source pixel, which then has weight 1.
    const double scale = static_cast<double>(inSize) / outSize;
    for (int o = 0; o < outSize; ++o) {
        const double from = o * scale;
        const double to = std::min<double>(inSize, (o + 1) * scale);
        Span& span = spans[static_cast<std::size_t>(o)];
        const int first = std::min(inSize - 1, static_cast<int>(std::floor(from)));
        // The end is exclusive, so a span ending exactly on a pixel boundary leaves out the next
        // pixel. The clamps keep rounding errors from reaching past the source, and each span has
        // at least one pixel.
        const int last = std::max(first, std::min(inSize - 1, static_cast<int>(std::ceil(to)) - 1));
        span.first = static_cast<std::size_t>(first);
        for (int i = first; i <= last; ++i) {
            const double cover = std::min<double>(to, i + 1) - std::max<double>(from, i);
            span.weights.push_back(static_cast<float>(std::max(0.0, cover) / (to - from)));
        }
    }
    return spans;
}

std::uint8_t level(float v) {
    // Float weights may add up to slightly more than 1, so the rounded sum is clamped before it is
    // narrowed; 256 would otherwise wrap to 0.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

FitPlacement fitPlacement(int pictureWidth, int pictureHeight, const FitTarget& target) {
    // Sizes as shown, in units of one frame pixel's height.
    const double shownWidth = static_cast<double>(pictureWidth) * target.pictureAspect.width /
                              target.pictureAspect.height;
    const double frameShownWidth =
        static_cast<double>(target.width) * target.frameAspect.width / target.frameAspect.height;
    // The tighter side decides. A 400x400 picture with square pixels in a 320x200 frame of 5:6
    // pixels has 266.7 / 400 = 0.67 across and 200 / 400 = 0.5 down, so 0.5 is used; the width
    // becomes 200 * 6 / 5 = 240 and x is 40.
    const double scale =
        std::min(frameShownWidth / shownWidth, static_cast<double>(target.height) / pictureHeight);
    FitPlacement placement;
    // Dividing by the frame's pixel aspect turns the shown width back into frame pixels. The lower
    // bound keeps a very thin picture from rounding away to nothing.
    placement.width =
        std::clamp(static_cast<int>(std::lround(shownWidth * scale * target.frameAspect.height /
                                                target.frameAspect.width)),
                   1, target.width);
    placement.height =
        std::clamp(static_cast<int>(std::lround(pictureHeight * scale)), 1, target.height);
    // An odd remainder puts the extra pixel on the right or at the bottom.
    placement.x = (target.width - placement.width) / 2;
    placement.y = (target.height - placement.height) / 2;
    return placement;
}

Picture fitPicture(const Picture& picture, const FitTarget& target) {
    // Aspects are compared by cross-multiplying, so 5:6 and 10:12 count as equal without any
    // division.
    if (picture.width == target.width && picture.height == target.height &&
        target.frameAspect.width * target.pictureAspect.height ==
            target.frameAspect.height * target.pictureAspect.width)
        return picture;
    Picture source = picture;
    // Composing comes before averaging, so that the colour stored under a transparent pixel does
    // not bleed into its neighbours.
    composeOver(source, target.background);
    const FitPlacement place = fitPlacement(picture.width, picture.height, target);

    // Lines first, then columns, with the sums kept as floats in between.
    const auto across = areaSpans(picture.width, place.width);
    const auto down = areaSpans(picture.height, place.height);
    const std::size_t inWidth = static_cast<std::size_t>(picture.width);
    const std::size_t midWidth = static_cast<std::size_t>(place.width);
    // Holds the placement's width but still the source's height, three floats a pixel; alpha is
    // dropped because the source is opaque by now.
    std::vector<float> mid(midWidth * static_cast<std::size_t>(picture.height) * 3);
    for (std::size_t y = 0; y < static_cast<std::size_t>(picture.height); ++y) {
        const std::uint8_t* line = source.rgba.data() + y * inWidth * 4;
        for (std::size_t x = 0; x < midWidth; ++x) {
            const Span& span = across[x];
            float sum[3] = {0, 0, 0};
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const std::uint8_t* p = line + (span.first + k) * 4;
                for (int c = 0; c < 3; ++c)
                    sum[c] += span.weights[k] * p[c];
            }
            std::copy(sum, sum + 3,
                      mid.begin() + static_cast<std::ptrdiff_t>((y * midWidth + x) * 3));
        }
    }

    Picture out;
    out.width = target.width;
    out.height = target.height;
    out.rgba.resize(static_cast<std::size_t>(target.width) *
                    static_cast<std::size_t>(target.height) * 4);
    for (std::size_t at = 0; at < out.rgba.size(); at += 4) {
        out.rgba[at] = target.background.red;
        out.rgba[at + 1] = target.background.green;
        out.rgba[at + 2] = target.background.blue;
        out.rgba[at + 3] = 255;
    }
    for (std::size_t y = 0; y < static_cast<std::size_t>(place.height); ++y) {
        const Span& span = down[y];
        // Starts at the placement's corner within the frame. Only three channels are written
        // below, so alpha stays at the 255 filled in above.
        std::uint8_t* line = out.rgba.data() + ((static_cast<std::size_t>(place.y) + y) *
                                                    static_cast<std::size_t>(target.width) +
                                                static_cast<std::size_t>(place.x)) *
                                                   4;
        for (std::size_t x = 0; x < midWidth; ++x) {
            float sum[3] = {0, 0, 0};
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                const float* p = mid.data() + ((span.first + k) * midWidth + x) * 3;
                for (int c = 0; c < 3; ++c)
                    sum[c] += span.weights[k] * p[c];
            }
            for (int c = 0; c < 3; ++c)
                line[x * 4 + static_cast<std::size_t>(c)] = level(sum[c]);
        }
    }
    return out;
}

}  // namespace flitool::pictures

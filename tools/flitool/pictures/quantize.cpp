#include "tools/flitool/pictures/quantize.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include "cinaro/fli/colour_levels.h"

namespace flitool::pictures {

namespace {

// The low bits of each level libimagequant leaves out for 6-bit DAC levels.
constexpr int kDacPosterization = 2;

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
template <typename T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

std::uint8_t storedLevel(model::PaletteLevels levels, std::uint8_t level8) {
    return levels == model::PaletteLevels::Dac6 ? cinaro::level8To6(level8) : level8;
}

std::uint32_t packed(const std::uint8_t* rgb) {
    return (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
}

bool opaque(const Picture& picture) {
    for (std::size_t at = 3; at < picture.rgba.size(); at += 4)
        if (picture.rgba[at] != 255)
            return false;
    return true;
}

// The pictures, each opaque: the caller's own where they already are,
// composed copies where not.
class OpaquePictures {
  public:
    OpaquePictures(std::span<const Picture> pictures, Rgb background) {
        for (const Picture& picture : pictures) {
            if (opaque(picture)) {
                views_.push_back(&picture);
                continue;
            }
            copies_.push_back(std::make_unique<Picture>(picture));
            composeOver(*copies_.back(), background);
            views_.push_back(copies_.back().get());
        }
    }
    std::span<const Picture* const> all() const { return views_; }

  private:
    std::vector<std::unique_ptr<Picture>> copies_;
    std::vector<const Picture*> views_;
};

// The picture's own indices and palette.
IndexedFrame keepIndices(const Picture& picture, model::PaletteLevels levels) {
    IndexedFrame frame;
    frame.pixels = picture.indexed->indices;
    const auto& entries = picture.indexed->paletteRgba;
    frame.colours = static_cast<int>(entries.size() / 4);
    for (int i = 0; i < frame.colours; ++i)
        for (int c = 0; c < 3; ++c)
            frame.palette[static_cast<std::size_t>(3 * i + c)] =
                storedLevel(levels, entries[static_cast<std::size_t>(4 * i + c)]);
    return frame;
}

bool samePalettes(std::span<const Picture* const> pictures) {
    for (const Picture* picture : pictures)
        if (!picture->indexed || picture->indexed->paletteRgba != pictures[0]->indexed->paletteRgba)
            return false;
    return true;
}

// Numbers the colours of the pictures in order of first appearance; nothing
// when they hold more than 256 between them.
std::optional<std::vector<IndexedFrame>> exactColours(std::span<const Picture* const> pictures,
                                                      model::PaletteLevels levels) {
    std::unordered_map<std::uint32_t, std::uint8_t> numbers;
    std::vector<std::uint32_t> colours;
    std::vector<IndexedFrame> frames(pictures.size());
    for (std::size_t f = 0; f < pictures.size(); ++f) {
        const auto& rgba = pictures[f]->rgba;
        auto& pixels = frames[f].pixels;
        pixels.resize(rgba.size() / 4);
        std::uint32_t last = 0xFFFFFFFFu;
        std::uint8_t lastNumber = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::uint32_t colour = packed(rgba.data() + 4 * i);
            if (colour != last) {
                auto [at, added] =
                    numbers.try_emplace(colour, static_cast<std::uint8_t>(colours.size()));
                if (added) {
                    if (colours.size() == 256)
                        return std::nullopt;
                    colours.push_back(colour);
                }
                last = colour;
                lastNumber = at->second;
            }
            pixels[i] = lastNumber;
        }
    }
    model::Palette palette{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        for (int c = 0; c < 3; ++c)
            palette[3 * i + static_cast<std::size_t>(c)] =
                storedLevel(levels, static_cast<std::uint8_t>(colours[i] >> (16 - 8 * c)));
    for (auto& frame : frames) {
        frame.palette = palette;
        frame.colours = static_cast<int>(colours.size());
    }
    return frames;
}

std::string liqFailure(liq_error code) {
    if (code == LIQ_OUT_OF_MEMORY)
        return "out of memory";
    return "the quantizer failed (error " + std::to_string(static_cast<int>(code)) + ")";
}

// Remaps each picture to the palette of `result`, and takes that palette
// after each one, as libimagequant may refine it while it remaps.
bool remapAll(liq_result* result, std::span<liq_image* const> images,
              std::span<const Picture* const> pictures, const QuantizeOptions& options,
              std::vector<IndexedFrame>& frames, std::string& error) {
    liq_set_dithering_level(result, options.dither ? 1.0f : 0.0f);
    for (std::size_t f = 0; f < images.size(); ++f) {
        IndexedFrame& frame = frames[f];
        frame.pixels.resize(pictures[f]->rgba.size() / 4);
        const liq_error code =
            liq_write_remapped_image(result, images[f], frame.pixels.data(), frame.pixels.size());
        if (code != LIQ_OK) {
            error = liqFailure(code);
            return false;
        }
        const liq_palette* palette = liq_get_palette(result);
        frame.colours = static_cast<int>(palette->count);
        frame.palette.fill(0);
        for (unsigned i = 0; i < palette->count; ++i) {
            frame.palette[3 * i] = storedLevel(options.levels, palette->entries[i].r);
            frame.palette[3 * i + 1] = storedLevel(options.levels, palette->entries[i].g);
            frame.palette[3 * i + 2] = storedLevel(options.levels, palette->entries[i].b);
        }
    }
    return true;
}

// libimagequant over the pictures together: one histogram of all their
// colours, one palette.
bool quantizeTogether(std::span<const Picture* const> pictures, const QuantizeOptions& options,
                      std::vector<IndexedFrame>& frames, std::string& error) {
    LiqPtr<liq_attr> attr(liq_attr_create());
    if (!attr) {
        error = "out of memory";
        return false;
    }
    liq_set_max_colors(attr.get(), 256);
    if (options.levels == model::PaletteLevels::Dac6)
        liq_set_min_posterization(attr.get(), kDacPosterization);
    std::vector<LiqPtr<liq_image>> owned;
    std::vector<liq_image*> images;
    LiqPtr<liq_histogram> histogram(liq_histogram_create(attr.get()));
    if (!histogram) {
        error = "out of memory";
        return false;
    }
    for (const Picture* picture : pictures) {
        owned.emplace_back(liq_image_create_rgba(attr.get(), picture->rgba.data(), picture->width,
                                                 picture->height, 0));
        if (!owned.back()) {
            error = "the quantizer refused a picture of " + std::to_string(picture->width) + "x" +
                    std::to_string(picture->height) + " pixels";
            return false;
        }
        images.push_back(owned.back().get());
        if (const liq_error code =
                liq_histogram_add_image(histogram.get(), attr.get(), images.back());
            code != LIQ_OK) {
            error = liqFailure(code);
            return false;
        }
    }
    liq_result* raw = nullptr;
    if (const liq_error code = liq_histogram_quantize(histogram.get(), attr.get(), &raw);
        code != LIQ_OK) {
        error = liqFailure(code);
        return false;
    }
    LiqPtr<liq_result> result(raw);
    return remapAll(result.get(), images, pictures, options, frames, error);
}

// The choice for one group of pictures that share a palette.
bool indexGroup(std::span<const Picture* const> pictures, const QuantizeOptions& options,
                std::span<IndexedFrame> out, bool& quantized, std::string& error) {
    if (samePalettes(pictures)) {
        for (std::size_t f = 0; f < pictures.size(); ++f)
            out[f] = keepIndices(*pictures[f], options.levels);
        return true;
    }
    if (auto exact = exactColours(pictures, options.levels)) {
        std::move(exact->begin(), exact->end(), out.begin());
        return true;
    }
    std::vector<IndexedFrame> frames(pictures.size());
    if (!quantizeTogether(pictures, options, frames, error))
        return false;
    std::move(frames.begin(), frames.end(), out.begin());
    quantized = true;
    return true;
}

}  // namespace

bool quantizePictures(std::span<const Picture> pictures, const QuantizeOptions& options,
                      QuantizeResult& result, std::string& error) {
    result = {};
    if (pictures.empty())
        return true;
    const OpaquePictures opaquePictures(pictures, options.background);
    const auto all = opaquePictures.all();
    result.frames.resize(all.size());
    try {
        if (!options.perFramePalette)
            return indexGroup(all, options, result.frames, result.quantized, error);
        for (std::size_t f = 0; f < all.size(); ++f)
            if (!indexGroup(all.subspan(f, 1), options, std::span(result.frames).subspan(f, 1),
                            result.quantized, error))
                return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    return true;
}

}  // namespace flitool::pictures

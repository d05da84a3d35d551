#include "tools/flitool/pictures/quantize.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>

#include "cinaro/fli/colour_levels.h"
#include "tools/flitool/files/input_bytes.h"

namespace flitool::pictures {

namespace {

// The low bits of each level libimagequant leaves out for 6-bit DAC levels.
constexpr int kDacPosterization = 2;
// The most pixels of a picture remapped at once without dithering (a
// 320x200 frame whole, a 1920x1080 one in eight bands): the copy and the
// quantizer's own working form of it stay a few MiB.
constexpr std::size_t kMostBandPixels = std::size_t{1} << 18;

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
template <typename T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

// libimagequant shares each remap out among OpenMP threads, by default one
// for every CPU the process may run on. A remap without dithering has at
// most three rows to share (see remapInRows), and between two pictures the
// idle threads spin: on a busy machine of sixteen CPUs a make took twenty
// times the CPU time, and five times as long. The runtime is the one
// libimagequant was linked with, found by name; none, nothing to limit.
void limitQuantizerThreads() {
    constexpr int kMostThreads = 3;
    using GetThreads = int (*)();
    using SetThreads = void (*)(int);
    const auto get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
    const auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (get && set && get() > kMostThreads)
        set(kMostThreads);
}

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

std::string liqFailure(liq_error code) {
    if (code == LIQ_OUT_OF_MEMORY)
        return "out of memory";
    return "the quantizer failed (error " + std::to_string(static_cast<int>(code)) + ")";
}

}  // namespace

struct SharedPalette::State {
    enum class Choice { KeepIndices, ExactColours, Quantizer };

    QuantizeOptions options;
    std::size_t looked = 0;
    // Whether every picture so far carries the first one's palette.
    bool samePalette = true;
    std::vector<std::uint8_t> firstPalette;
    // The colours so far in order of first appearance, while 256 or fewer.
    bool exact = true;
    std::unordered_map<std::uint32_t, std::uint8_t> numbers;
    std::vector<std::uint32_t> colours;

    LiqPtr<liq_attr> attr;
    LiqPtr<liq_histogram> histogram;
    LiqPtr<liq_result> result;
    Choice choice = Choice::KeepIndices;
    model::Palette exactPalette{};

    bool addColours(const Picture& picture) {
        std::uint32_t last = 0xFFFFFFFFu;
        for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
            const std::uint32_t colour = packed(picture.rgba.data() + at);
            if (colour == last)
                continue;
            last = colour;
            if (numbers.try_emplace(colour, static_cast<std::uint8_t>(colours.size())).second) {
                if (colours.size() == 256)
                    return false;
                colours.push_back(colour);
            }
        }
        return true;
    }

    bool ensureQuantizer(std::string& error) {
        if (histogram)
            return true;
        limitQuantizerThreads();
        attr.reset(liq_attr_create());
        if (!attr) {
            error = "out of memory";
            return false;
        }
        liq_set_max_colors(attr.get(), 256);
        if (options.levels == model::PaletteLevels::Dac6)
            liq_set_min_posterization(attr.get(), kDacPosterization);
        histogram.reset(liq_histogram_create(attr.get()));
        if (!histogram) {
            error = "out of memory";
            return false;
        }
        return true;
    }

    // A run of one row of the picture to be remapped, and the entry the
    // quantizer would take as its guess for the run's first pixel: the one
    // the pixel before it maps to, 0 at the start of a row.
    struct Run {
        std::size_t y;
        std::size_t x;
        std::size_t count;
        std::uint8_t guess;
    };
    std::vector<Run> runs;
    std::vector<Run> tails;
    // Reused from band to band by remapRuns: the band's pixels, their
    // indices, and the row and column each run starts at.
    std::vector<std::uint8_t> bandRgba;
    std::vector<std::uint8_t> bandIndices;
    std::vector<std::size_t> bandStarts;
    // The picture mapped last and its indices, while remapInRows mapped it.
    std::vector<std::uint8_t> lastRgba;
    std::vector<std::uint8_t> lastIndices;
    int lastWidth = 0;
    int lastHeight = 0;

    // Without dithering libimagequant maps each pixel to its nearest colour,
    // taking the entry the pixel before it mapped to as its first guess (and
    // entry 0 at the start of a row); yet before it remaps a picture of four
    // rows or more it works out the picture's edge and noise maps, which
    // only dithering reads (and which the histogram's pass worked out
    // already, for a picture since let go). So the picture goes in runs laid
    // out in at most three long rows, each run led by one pixel of the
    // colour of the entry its first pixel would have as its guess; a lead
    // that maps to that entry hands the run the same guess. Each remap
    // starts from the palette the histogram gave, so the runs map as the
    // whole picture does. Of a picture of the size of the last one, only the
    // part of each row from its first pixel that differs to its last is
    // remapped, and the rest of the row after it when its last pixel maps
    // elsewhere than before: the other pixels, of the same colours after the
    // same guesses, keep the last picture's indices. False when a lead maps
    // elsewhere or the quantizer refuses the layout; the caller then remaps
    // the picture as it is.
    bool remapInRows(const Picture& picture, IndexedFrame& frame) {
        const std::size_t width = static_cast<std::size_t>(picture.width);
        const std::size_t height = static_cast<std::size_t>(picture.height);
        const bool follows = picture.width == lastWidth && picture.height == lastHeight;
        frame.pixels.resize(width * height);
        runs.clear();
        for (std::size_t y = 0; y < height; ++y) {
            if (!follows) {
                runs.push_back({y, 0, width, 0});
                continue;
            }
            const std::uint8_t* now = picture.rgba.data() + 4 * y * width;
            const std::uint8_t* before = lastRgba.data() + 4 * y * width;
            std::size_t first = 0;
            while (first < width && std::memcmp(now + 4 * first, before + 4 * first, 4) == 0)
                ++first;
            std::memcpy(frame.pixels.data() + y * width, lastIndices.data() + y * width, width);
            if (first == width)
                continue;
            std::size_t last = width - 1;
            while (std::memcmp(now + 4 * last, before + 4 * last, 4) == 0)
                --last;
            runs.push_back({y, first, last + 1 - first,
                            first == 0 ? std::uint8_t{0} : lastIndices[y * width + first - 1]});
        }
        bool mapped = remapRuns(picture, runs, frame.pixels.data());
        if (mapped && follows) {
            tails.clear();
            for (const Run& run : runs) {
                const std::size_t end = run.y * width + run.x + run.count;
                if (run.x + run.count < width && frame.pixels[end - 1] != lastIndices[end - 1])
                    tails.push_back({run.y, run.x + run.count, width - run.x - run.count,
                                     frame.pixels[end - 1]});
            }
            mapped = remapRuns(picture, tails, frame.pixels.data());
        }
        lastWidth = mapped ? picture.width : 0;
        lastHeight = mapped ? picture.height : 0;
        if (mapped) {
            lastRgba = picture.rgba;
            lastIndices = frame.pixels;
        }
        return mapped;
    }

    // The runs of the picture into `out`, the whole picture's indices, in
    // bands of at most kMostBandPixels.
    bool remapRuns(const Picture& picture, std::span<const Run> all, std::uint8_t* out) {
        std::size_t begin = 0;
        while (begin < all.size()) {
            std::size_t end = begin;
            std::size_t pixels = 0;
            while (end < all.size() &&
                   (end == begin || pixels + all[end].count + 1 <= kMostBandPixels))
                pixels += all[end++].count + 1;
            if (!remapBand(picture, all.subspan(begin, end - begin), pixels, out))
                return false;
            begin = end;
        }
        return true;
    }

    // One band of runs of `pixels` pixels with their leads.
    bool remapBand(const Picture& picture, std::span<const Run> band, std::size_t pixels,
                   std::uint8_t* out) {
        const std::size_t width = static_cast<std::size_t>(picture.width);
        const std::size_t rows = std::min<std::size_t>(3, band.size());
        // Whole runs to a row, each row filled to about a third of the band.
        const std::size_t aim = (pixels + rows - 1) / rows;
        std::vector<std::size_t>& at = bandStarts;
        at.clear();
        std::size_t row = 0;
        std::size_t used = 0;
        std::size_t rowPixels = 0;
        for (const Run& run : band) {
            if (used > 0 && used + run.count + 1 > aim && row + 1 < rows) {
                ++row;
                used = 0;
            }
            at.push_back(row);
            at.push_back(used);
            used += run.count + 1;
            rowPixels = std::max(rowPixels, used);
        }
        const liq_palette* palette = liq_get_palette(result.get());
        const auto colourOf = [&](std::uint8_t entry, std::uint8_t* to) {
            const liq_color& c = palette->entries[entry];
            to[0] = c.r;
            to[1] = c.g;
            to[2] = c.b;
            to[3] = 255;
        };
        bandRgba.resize(4 * rows * rowPixels);
        for (std::size_t p = 0; p < bandRgba.size(); p += 4)
            colourOf(0, bandRgba.data() + p);
        for (std::size_t r = 0; r < band.size(); ++r) {
            const Run& run = band[r];
            std::uint8_t* to = bandRgba.data() + 4 * (at[2 * r] * rowPixels + at[2 * r + 1]);
            colourOf(run.guess, to);
            std::memcpy(to + 4, picture.rgba.data() + 4 * (run.y * width + run.x), 4 * run.count);
        }
        const LiqPtr<liq_image> image(liq_image_create_rgba(
            attr.get(), bandRgba.data(), static_cast<int>(rowPixels), static_cast<int>(rows), 0));
        if (!image)
            return false;
        bandIndices.resize(rows * rowPixels);
        if (liq_write_remapped_image(result.get(), image.get(), bandIndices.data(),
                                     bandIndices.size()) != LIQ_OK)
            return false;
        for (std::size_t r = 0; r < band.size(); ++r) {
            const Run& run = band[r];
            const std::uint8_t* from = bandIndices.data() + at[2 * r] * rowPixels + at[2 * r + 1];
            if (from[0] != run.guess)
                return false;
            std::memcpy(out + run.y * width + run.x, from + 1, run.count);
        }
        return true;
    }

    LiqPtr<liq_image> image(const Picture& picture, std::string& error) const {
        LiqPtr<liq_image> made(liq_image_create_rgba(attr.get(), picture.rgba.data(), picture.width,
                                                     picture.height, 0));
        if (!made)
            error = "the quantizer refused a picture of " + std::to_string(picture.width) + "x" +
                    std::to_string(picture.height) + " pixels";
        return made;
    }
};

SharedPalette::SharedPalette(const QuantizeOptions& options) : state_(std::make_unique<State>()) {
    state_->options = options;
}

SharedPalette::~SharedPalette() = default;

void SharedPalette::look(const Picture& picture) {
    State& s = *state_;
    if (s.samePalette) {
        if (!picture.indexed)
            s.samePalette = false;
        else if (s.looked == 0)
            s.firstPalette = picture.indexed->paletteRgba;
        else if (picture.indexed->paletteRgba != s.firstPalette)
            s.samePalette = false;
    }
    if (s.exact && !s.addColours(picture)) {
        s.exact = false;
        s.numbers = {};
        s.colours = {};
    }
    ++s.looked;
}

bool SharedPalette::needsHistogram() const {
    return !state_->samePalette && !state_->exact;
}

bool SharedPalette::addToHistogram(const Picture& picture, std::string& error) {
    State& s = *state_;
    if (!s.ensureQuantizer(error))
        return false;
    // The histogram copies what it needs, so the image goes at once.
    const LiqPtr<liq_image> image = s.image(picture, error);
    if (!image)
        return false;
    if (const liq_error code =
            liq_histogram_add_image(s.histogram.get(), s.attr.get(), image.get());
        code != LIQ_OK) {
        error = liqFailure(code);
        return false;
    }
    return true;
}

bool SharedPalette::settle(std::string& error) {
    State& s = *state_;
    if (s.samePalette) {
        s.choice = State::Choice::KeepIndices;
        return true;
    }
    if (s.exact) {
        s.choice = State::Choice::ExactColours;
        for (std::size_t i = 0; i < s.colours.size(); ++i)
            for (int c = 0; c < 3; ++c)
                s.exactPalette[3 * i + static_cast<std::size_t>(c)] = storedLevel(
                    s.options.levels, static_cast<std::uint8_t>(s.colours[i] >> (16 - 8 * c)));
        return true;
    }
    s.choice = State::Choice::Quantizer;
    if (!s.ensureQuantizer(error))
        return false;
    liq_result* raw = nullptr;
    if (const liq_error code = liq_histogram_quantize(s.histogram.get(), s.attr.get(), &raw);
        code != LIQ_OK) {
        error = liqFailure(code);
        return false;
    }
    s.result.reset(raw);
    s.histogram.reset();
    liq_set_dithering_level(s.result.get(), s.options.dither ? 1.0f : 0.0f);
    return true;
}

bool SharedPalette::map(const Picture& picture, IndexedFrame& frame, std::string& error) {
    State& s = *state_;
    frame = {};
    switch (s.choice) {
        case State::Choice::KeepIndices:
            if (!picture.indexed || picture.indexed->paletteRgba != s.firstPalette) {
                error = kChangedWhileRead;
                return false;
            }
            frame = keepIndices(picture, s.options.levels);
            return true;
        case State::Choice::ExactColours: {
            frame.pixels.resize(picture.rgba.size() / 4);
            std::uint32_t last = 0xFFFFFFFFu;
            std::uint8_t lastNumber = 0;
            for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
                const std::uint32_t colour = packed(picture.rgba.data() + 4 * i);
                if (colour != last) {
                    const auto at = s.numbers.find(colour);
                    if (at == s.numbers.end()) {
                        error = kChangedWhileRead;
                        return false;
                    }
                    last = colour;
                    lastNumber = at->second;
                }
                frame.pixels[i] = lastNumber;
            }
            frame.palette = s.exactPalette;
            frame.colours = static_cast<int>(s.colours.size());
            return true;
        }
        case State::Choice::Quantizer:
            break;
    }
    if (s.options.dither || !s.remapInRows(picture, frame)) {
        const LiqPtr<liq_image> image = s.image(picture, error);
        if (!image)
            return false;
        frame.pixels.resize(picture.rgba.size() / 4);
        const liq_error code = liq_write_remapped_image(s.result.get(), image.get(),
                                                        frame.pixels.data(), frame.pixels.size());
        if (code != LIQ_OK) {
            error = liqFailure(code);
            return false;
        }
    }
    // Taken after each picture, as libimagequant may refine the palette while
    // it remaps.
    const liq_palette* palette = liq_get_palette(s.result.get());
    frame.colours = static_cast<int>(palette->count);
    for (unsigned i = 0; i < palette->count; ++i) {
        frame.palette[3 * i] = storedLevel(s.options.levels, palette->entries[i].r);
        frame.palette[3 * i + 1] = storedLevel(s.options.levels, palette->entries[i].g);
        frame.palette[3 * i + 2] = storedLevel(s.options.levels, palette->entries[i].b);
    }
    return true;
}

bool SharedPalette::quantized() const {
    return state_->choice == State::Choice::Quantizer;
}

void makeOpaque(Picture& picture, Rgb background) {
    if (!opaque(picture))
        composeOver(picture, background);
}

namespace {

// The choice for one group of pictures that share a palette.
bool indexGroup(std::span<const Picture* const> pictures, const QuantizeOptions& options,
                std::span<IndexedFrame> out, bool& quantized, std::string& error) {
    SharedPalette shared(options);
    for (const Picture* picture : pictures) {
        shared.look(*picture);
        if (shared.needsHistogram())
            break;
    }
    if (shared.needsHistogram())
        for (const Picture* picture : pictures)
            if (!shared.addToHistogram(*picture, error))
                return false;
    if (!shared.settle(error))
        return false;
    for (std::size_t f = 0; f < pictures.size(); ++f)
        if (!shared.map(*pictures[f], out[f], error))
            return false;
    quantized = quantized || shared.quantized();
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

// Speed of the picture path and the new containers, on a synthetic
// truecolour clip of 320x200 frames: quantizing (one palette, a palette a
// frame, dithered or not, 6-bit or 8-bit), fitting 640x480 pictures into a
// FLI frame, and writing APNG and animated WebP. Items are frames.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tools/flitool/containers/apng_writer.h"
#include "tools/flitool/containers/webp_writer.h"
#include "tools/flitool/pictures/fit.h"
#include "tools/flitool/pictures/quantize.h"

namespace {

using flitool::pictures::Picture;

// Moving colour ramps and a bright disc: thousands of colours a frame.
Picture clipFrame(int width, int height, int f) {
    Picture p;
    p.width = width;
    p.height = height;
    // Four bytes go in for each pixel, 256000 for a 320x200 frame, so the pushes below never
    // reallocate.
    p.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The centre swings between -0.1 and 0.7 of the width. At 320 wide it starts at x 96, reaches
    // about 224 near frame 31 and about -32 near frame 94, where a disc of radius 40 still shows a
    // sliver at the left edge.
    const double cx = width * (0.3 + 0.4 * std::sin(f * 0.05));
    const double cy = height * 0.5;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool disc = std::hypot(x - cx, y - cy) < height / 5.0;
            // The shift by frame carries the ramp past 255, so it has to wrap: x 319 in frame 99
            // of a 320-wide clip gives 616 * 255 / 320 = 490, stored as 234. The green ramp below
            // stays under 255 because y is less than height.
            p.rgba.push_back(
                static_cast<std::uint8_t>(disc ? 250 : (x + f * 3) * 255 / width % 256));
            p.rgba.push_back(static_cast<std::uint8_t>(disc ? 220 : y * 255 / height));
            p.rgba.push_back(static_cast<std::uint8_t>(disc ? 40 : (x + y + f) % 256));
            p.rgba.push_back(255);
        }
    return p;
}

// Built at the first call and shared by reference afterwards, so every benchmark works on the same
// 100 frames and none may change them.
const std::vector<Picture>& clip() {
    static const std::vector<Picture> frames = [] {
        std::vector<Picture> out;
        for (int f = 0; f < 100; ++f)
            out.push_back(clipFrame(320, 200, f));
        return out;
    }();
    return frames;
}

// The three arguments arrive in the order of the ArgNames below: palette per frame, dithering,
// 6-bit levels.
void quantize(benchmark::State& state) {
    flitool::pictures::QuantizeOptions options;
    options.perFramePalette = state.range(0) != 0;
    options.dither = state.range(1) != 0;
    options.levels = state.range(2) != 0 ? flitool::model::PaletteLevels::Dac6
                                         : flitool::model::PaletteLevels::Full8;
    for (auto _ : state) {
        flitool::pictures::QuantizeResult result;
        std::string error;
        if (!flitool::pictures::quantizePictures(clip(), options, result, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.frames.data());
    }
    // One iteration quantizes the whole clip, so it counts as 100 items, while the reported time
    // is for all 100 frames.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clip().size()));
}
// The first row is the base case; each later row changes one argument of it, so a difference in
// time belongs to that option alone.
BENCHMARK(quantize)
    ->ArgNames({"per_frame", "dither", "dac6"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 0, 1})
    ->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond);

void fitToFli(benchmark::State& state) {
    // Made before the loop, so drawing the source picture is not timed.
    const Picture big = clipFrame(640, 480, 3);
    const flitool::pictures::FitTarget target{320, 200, flitool::model::kFliPixelAspect, {}, {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(flitool::pictures::fitPicture(big, target).rgba.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fitToFli)->Unit(benchmark::kMillisecond);

// Quantizes the clip once for both writers, which call this ahead of their timing loops to keep
// that work out of their figures.
const flitool::model::Animation& animation() {
    static const flitool::model::Animation a = [] {
        flitool::pictures::QuantizeOptions options;
        options.levels = flitool::model::PaletteLevels::Dac6;
        flitool::pictures::QuantizeResult result;
        std::string error;
        flitool::pictures::quantizePictures(clip(), options, result, error);
        flitool::model::Animation out;
        out.width = 320;
        out.height = 200;
        out.levels = flitool::model::PaletteLevels::Dac6;
        out.delayUnit = flitool::model::DelayUnit::Ticks;
        out.aspect = flitool::model::kFliPixelAspect;
        // The result is local to this lambda, so its pixels can be moved out.
        for (auto& frame : result.frames)
            out.frames.push_back({std::move(frame.pixels), frame.palette, 5});
        return out;
    }();
    return a;
}

void writeApng(benchmark::State& state) {
    const flitool::model::Animation& a = animation();
    std::size_t bytes = 0;
    for (auto _ : state) {
        flitool::containers::BufferSink sink;
        std::string error;
        if (!flitool::containers::writeApng(a, sink, error))
            state.SkipWithError(error.c_str());
        // Overwritten rather than summed: the counter gives the size of one file however many
        // iterations run.
        bytes = sink.bytes().size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clip().size()));
}
BENCHMARK(writeApng)->Unit(benchmark::kMillisecond);

void writeWebp(benchmark::State& state) {
    const flitool::model::Animation& a = animation();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        std::string error;
        if (!flitool::containers::encodeAnimatedWebp(a, out, error))
            state.SkipWithError(error.c_str());
        bytes = out.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clip().size()));
}
// Fixed at one iteration, so the library does not repeat the encoding to fill its minimum time.
BENCHMARK(writeWebp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// The program's own scaler (the presenting path for X servers without the
// rendering extension): time to draw a whole changed picture into window
// framebuffers of the usual sizes, 4 bytes a pixel.
//
//   cinaro_scaler_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cinaro/pc/scaler.h"

namespace {

void drawWholePicture(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    std::array<std::uint8_t, cinaro::kPixelCount> pixels{};
    std::uint32_t seed = 12345;
    for (auto& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<std::uint8_t>(seed >> 24);
    }
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < 256; ++i) {
        colours[i] = static_cast<std::uint32_t>(i * 0x010101u);
    }
    const std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(w) * 4;
    std::vector<std::uint8_t> surface(static_cast<std::size_t>(pitch) * h);
    cinaro::PictureScaler scaler;
    scaler.setArea(w, h);
    for (auto _ : state) {
        scaler.draw(pixels, colours, surface.data(), pitch, 4, {0, h});
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
}

// Whole multiples, the full screens of 1920x1080 and 3840x2160, and a
// window of no simple scale.
BENCHMARK(drawWholePicture)
    ->Args({640, 400})
    ->Args({960, 720})
    ->Args({1280, 960})
    ->Args({1440, 1080})
    ->Args({2880, 2160})
    ->Args({1006, 754})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

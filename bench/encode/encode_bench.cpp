// Encoding speed of the FLI encoder in frames a second: the demo's pictures,
// and, when the corpus is there, the pictures of a real animation; and the
// speed of the GIF coding that export uses.
// The corpus file may be given as the first argument after the benchmark flags.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cinaro/fli/decoder.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/containers/gif/gif_lzw.h"
#include "tools/flitool/demo/demo_scene.h"

namespace {

std::string corpusPath = ENCODE_BENCH_CORPUS;

std::vector<flitool::Picture> demoPictures() {
    std::vector<flitool::Picture> out;
    flitool::renderDemo([&](const flitool::Picture& p) { out.push_back(p); });
    return out;
}

// Frames 1..frameCount of a FLI file as decoded pictures; empty when absent.
std::vector<flitool::Picture> corpusPictures() {
    std::string error;
    flitool::LoadedFli file;
    if (!flitool::readFli(corpusPath, file, error))
        return {};
    const flitool::FliScan& scan = file.scan;
    if (!scan.header)
        return {};
    flitool::Picture p;
    cinaro::Screen screen;
    screen.pixels = p.pixels;
    screen.palette = p.palette;
    std::vector<flitool::Picture> out;
    for (const flitool::StoredFrame& frame : scan.frames) {
        if (out.size() == static_cast<std::size_t>(scan.header->frameCount))
            break;
        cinaro::decodeFrame(screen, frame.bytes, nullptr);
        out.push_back(p);
    }
    return out;
}

void encodeAll(benchmark::State& state, const std::vector<flitool::Picture>& pictures) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        flitool::FliEncoder encoder;
        for (const flitool::Picture& p : pictures)
            encoder.addFrame(p);
        const std::vector<std::uint8_t> file = encoder.finish(5);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(pictures.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file bytes"] = static_cast<double>(bytes);
}

void BM_EncodeDemo(benchmark::State& state) {
    static const std::vector<flitool::Picture> pictures = demoPictures();
    encodeAll(state, pictures);
}
BENCHMARK(BM_EncodeDemo)->Unit(benchmark::kMillisecond);

// Registered in main, only when the corpus file is there.
std::vector<flitool::Picture> corpus;
void BM_EncodeCorpus(benchmark::State& state) {
    encodeAll(state, corpus);
}

// The two line codings on a full picture of the demo's plasma.
void BM_BrunFullPicture(benchmark::State& state) {
    static const std::vector<flitool::Picture> pictures = demoPictures();
    for (auto _ : state)
        benchmark::DoNotOptimize(flitool::encodeBrun(pictures.front().pixels).data());
    state.counters["frames/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BrunFullPicture)->Unit(benchmark::kMicrosecond);

void BM_LcEveryLineChanged(benchmark::State& state) {
    static const std::vector<flitool::Picture> pictures = demoPictures();
    for (auto _ : state)
        benchmark::DoNotOptimize(flitool::encodeLc(pictures[0].pixels, pictures[60].pixels).data());
    state.counters["frames/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LcEveryLineChanged)->Unit(benchmark::kMicrosecond);

// GIF coding of a 1920x1080 picture: a smooth one (long strings) and
// noise of 16 indices (short ones), in pixels a second.
std::vector<std::uint8_t> bigPicture(bool smooth) {
    std::vector<std::uint8_t> out(1920 * 1080);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = smooth ? static_cast<std::uint8_t>((i % 1920) / 9 + (i / 1920) / 7)
                        : static_cast<std::uint8_t>(state >> 28);
    }
    return out;
}

void BM_LzwFullHd(benchmark::State& state) {
    static const std::vector<std::uint8_t> smooth = bigPicture(true), noise = bigPicture(false);
    const std::vector<std::uint8_t>& pixels = state.range(0) ? smooth : noise;
    flitool::LzwEncoder encoder;
    std::vector<std::uint8_t> codes;
    for (auto _ : state) {
        codes.clear();
        encoder.begin(8, codes);
        for (std::size_t y = 0; y < 1080; ++y)
            encoder.add(std::span(pixels).subspan(1920 * y, 1920));
        encoder.end();
        benchmark::DoNotOptimize(codes.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LzwFullHd)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One exported frame of 1920x1080 over another that differs in a tenth of
// its pixels, into a GIF held in memory.
void BM_ExportFrameFullHd(benchmark::State& state) {
    static const std::vector<std::uint8_t> before = bigPicture(true);
    static const std::vector<std::uint8_t> after = [] {
        std::vector<std::uint8_t> p = bigPicture(true);
        for (std::size_t i = 0; i < p.size(); i += 10)
            p[i] ^= 0x40;
        return p;
    }();
    const std::vector<std::uint8_t> table(768, 9);
    for (auto _ : state) {
        flitool::GifWriter writer(1920, 1080, table, 0);
        const flitool::GifFrame frame{after, table, before, table, 1920, 1080, {}};
        flitool::addExportFrame(writer, frame, 1, {}, 4);
        benchmark::DoNotOptimize(writer.finish().data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExportFrameFullHd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1)
        corpusPath = argv[1];
    corpus = corpusPictures();
    if (corpus.empty())
        std::fprintf(stderr, "BM_EncodeCorpus skipped: %s is not there\n", corpusPath.c_str());
    else
        benchmark::RegisterBenchmark("BM_EncodeCorpus", BM_EncodeCorpus)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Reading a FLI file against mapping it, by size: where the mapping starts
// to pay (flitool::kMapFrom). Each iteration loads the file, reads every
// byte once as a decoder would, and lets it go.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/flitool/containers/fli/fli_file.h"

namespace {

// A FLI of frames of 2 KiB that hold no chunk, `size` bytes in all.
std::string fliOfSize(std::size_t size) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("load_bench." + std::to_string(getpid()) + "." + std::to_string(size) + ".fli"))
            .string();
    constexpr std::size_t kFrame = 2048;
    const std::size_t frames = (size - 128) / kFrame;
    std::vector<std::uint8_t> bytes(128 + frames * kFrame, 0);
    const auto put16 = [&](std::size_t at, unsigned v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(4, 0xAF11);
    put16(6, static_cast<unsigned>(frames - 1));
    put16(16, 5);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t at = 128 + f * kFrame;
        put16(at, kFrame);
        put16(at + 4, 0xF1FA);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

void load(benchmark::State& state, bool mapped) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string path = fliOfSize(size);
    std::string error;
    for (auto _ : state) {
        flitool::LoadedFli fli;
        if (!flitool::readFli(path, fli, error, mapped ? 0 : SIZE_MAX)) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::uint64_t sum = 0;
        for (const std::uint8_t b : fli.bytes.span())
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
    std::remove(path.c_str());
}

void BM_Read(benchmark::State& state) {
    load(state, false);
}
void BM_Map(benchmark::State& state) {
    load(state, true);
}

BENCHMARK(BM_Read)->RangeMultiplier(2)->Range(16 << 10, 8 << 20);
BENCHMARK(BM_Map)->RangeMultiplier(2)->Range(16 << 10, 8 << 20);

}  // namespace

BENCHMARK_MAIN();

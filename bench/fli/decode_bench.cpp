// Full-picture frames against a plain 64000-byte memcpy: FLI_COPY, and
// FLI_BRUN with long literals, long runs and many short packets.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "tests/fli/frame_builder.h"

namespace {

using cinaro::testing::Bytes;
using cinaro::testing::ByteWriter;
using cinaro::testing::FrameBuilder;

Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(gen());
    return b;
}

Bytes copyFrame() {
    return FrameBuilder().chunk(cinaro::FLI_COPY, noise(64000, 1)).build();
}

// Each line as literals of 128, 128 and 64 pixels.
Bytes brunLiteralFrame() {
    const Bytes px = noise(64000, 2);
    ByteWriter w;
    for (std::size_t y = 0; y < 200; ++y) {
        w.u8(3);
        std::size_t x = 0;
        for (std::size_t len : {128, 128, 64}) {
            w.u8(static_cast<unsigned>(256 - len));
            w.bytes(Bytes(px.begin() + static_cast<long>(y * 320 + x),
                          px.begin() + static_cast<long>(y * 320 + x + len)));
            x += len;
        }
    }
    return FrameBuilder().chunk(cinaro::FLI_BRUN, w).build();
}

// Each line as runs of 127, 127 and 66 pixels.
Bytes brunRunFrame() {
    ByteWriter w;
    for (unsigned y = 0; y < 200; ++y)
        w.u8(3).u8(127).u8(y).u8(127).u8(y + 1).u8(66).u8(y + 2);
    return FrameBuilder().chunk(cinaro::FLI_BRUN, w).build();
}

// The most packets a line can hold: 255 packets of one or two pixels,
// runs and literals alternating, then a last literal to fill the line.
Bytes brunShortPacketFrame() {
    const Bytes px = noise(64000, 3);
    ByteWriter w;
    for (std::size_t y = 0; y < 200; ++y) {
        w.u8(255);
        std::size_t x = 0;
        // A run of one (size 1) and a literal of one (size -1) both take
        // the next byte.
        for (int p = 0; p < 254; ++p, ++x)
            w.u8(p % 2 == 0 ? 1 : 0xFF).u8(px[y * 320 + x]);
        const std::size_t rest = 320 - x;
        w.u8(static_cast<unsigned>(256 - rest));
        w.bytes(Bytes(px.begin() + static_cast<long>(y * 320 + x),
                      px.begin() + static_cast<long>(y * 320 + 320)));
    }
    return FrameBuilder().chunk(cinaro::FLI_BRUN, w).build();
}

void reportFrames(benchmark::State& state, std::size_t bytesPerFrame) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerFrame));
}

void BM_Memcpy64000(benchmark::State& state) {
    const Bytes src = noise(64000, 4);
    Bytes dst(64000);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, 64000);
}
BENCHMARK(BM_Memcpy64000);

// The floor for a literal BRUN picture: the same 600 pieces of 128, 128 and
// 64 bytes, each one byte behind the last, copied by memcpy without decoding.
void BM_Memcpy600Pieces(benchmark::State& state) {
    const Bytes src = noise(64000 + 800, 5);
    Bytes dst(64000);
    for (auto _ : state) {
        std::size_t from = 0;
        std::size_t to = 0;
        for (int y = 0; y < 200; ++y)
            for (std::size_t len : {128, 128, 64}) {
                ++from;
                std::memcpy(dst.data() + to, src.data() + from, len);
                benchmark::DoNotOptimize(dst.data());
                from += len;
                to += len;
            }
        benchmark::ClobberMemory();
    }
    reportFrames(state, 64000);
}
BENCHMARK(BM_Memcpy600Pieces);

void decodeLoop(benchmark::State& state, const Bytes& frame) {
    cinaro::ScreenBuffers decoded;
    for (auto _ : state) {
        cinaro::decodeFrame(decoded.screen, frame, nullptr);
        benchmark::DoNotOptimize(decoded.pixels.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, 64000);
}

void BM_DecodeCopyFrame(benchmark::State& state) {
    decodeLoop(state, copyFrame());
}
BENCHMARK(BM_DecodeCopyFrame);

void BM_DecodeBrunLiteralFrame(benchmark::State& state) {
    decodeLoop(state, brunLiteralFrame());
}
BENCHMARK(BM_DecodeBrunLiteralFrame);

void BM_DecodeBrunRunFrame(benchmark::State& state) {
    decodeLoop(state, brunRunFrame());
}
BENCHMARK(BM_DecodeBrunRunFrame);

void BM_DecodeBrunShortPacketFrame(benchmark::State& state) {
    decodeLoop(state, brunShortPacketFrame());
}
BENCHMARK(BM_DecodeBrunShortPacketFrame);

}  // namespace

BENCHMARK_MAIN();

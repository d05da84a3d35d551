// Two decoders in one program, timed in turn on the same frame, the same
// pixels and the same moment of the machine: prints the fastest and the
// median time per frame of each over the rounds, and the median of the
// round-by-round ratios.
//
//   placement_driver copy|literal|run|short|FILE.fli [rounds]
//
// A FLI file's frames, the ring frame included, are decoded in turn, as
// one pass.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" void decode_before(std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t);
extern "C" void decode_after(std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t);

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes frameOf(unsigned type, const Bytes& payload) {
    Bytes chunk;
    put32(chunk, static_cast<std::uint32_t>(6 + payload.size()));
    put16(chunk, type);
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    if (chunk.size() % 2)
        chunk.push_back(0);
    Bytes frame;
    put32(frame, static_cast<std::uint32_t>(16 + chunk.size()));
    put16(frame, 0xF1FA);
    put16(frame, 1);
    frame.resize(16);
    frame.insert(frame.end(), chunk.begin(), chunk.end());
    return frame;
}

Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(gen());
    return b;
}

void literal(Bytes& out, const Bytes& px, std::size_t from, std::size_t n) {
    out.push_back(static_cast<std::uint8_t>(256 - n));
    out.insert(out.end(), px.begin() + static_cast<long>(from),
               px.begin() + static_cast<long>(from + n));
}

// The frames of fli_bench: FLI_COPY, and FLI_BRUN of long literals, long
// runs, and 255 packets of one pixel a line.
Bytes frameFor(const std::string& kind) {
    if (kind == "copy")
        return frameOf(16, noise(64000, 1));
    Bytes pay;
    const Bytes px = noise(64000, 2);
    for (unsigned y = 0; y < 200; ++y) {
        const std::size_t line = y * 320;
        if (kind == "literal") {
            pay.push_back(3);
            literal(pay, px, line, 128);
            literal(pay, px, line + 128, 128);
            literal(pay, px, line + 256, 64);
        } else if (kind == "run") {
            pay.insert(pay.end(),
                       {3, 127, static_cast<std::uint8_t>(y), 127, static_cast<std::uint8_t>(y + 1),
                        66, static_cast<std::uint8_t>(y + 2)});
        } else {
            pay.push_back(255);
            for (std::size_t p = 0; p < 254; ++p)
                pay.insert(pay.end(), {static_cast<std::uint8_t>(p % 2 ? 0xFF : 1), px[line + p]});
            literal(pay, px, line + 254, 66);
        }
    }
    return frameOf(15, pay);
}

// The frames of a FLI file, from its first on, as far as they lie whole in
// the file.
std::vector<Bytes> framesOf(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    Bytes file;
    for (int c; (c = std::fgetc(f)) != EOF;)
        file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    std::vector<Bytes> frames;
    for (std::size_t at = 128; at + 16 <= file.size();) {
        const std::size_t size = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                 (static_cast<std::size_t>(file[at + 3]) << 24);
        if (size < 16 || at + size > file.size())
            break;
        frames.emplace_back(file.begin() + static_cast<long>(at),
                            file.begin() + static_cast<long>(at + size));
        at += size;
    }
    return frames;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "run";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 60;
    const bool isFile = kind.ends_with(".fli");
    const std::vector<Bytes> frames = isFile ? framesOf(kind) : std::vector<Bytes>{frameFor(kind)};
    if (frames.empty()) {
        std::printf("no frames in %s\n", kind.c_str());
        return 1;
    }
    Bytes pixels(64000), palette(768), check(64000);
    for (const Bytes& frame : frames) {
        decode_before(pixels.data(), palette.data(), frame.data(), frame.size());
        decode_after(check.data(), palette.data(), frame.data(), frame.size());
        if (pixels != check) {
            std::puts("the two decoders disagree");
            return 1;
        }
    }
    const int reps = kind == "short" ? 20 : isFile ? 20 : 1000;
    std::vector<double> before, after, ratio;
    for (int r = 0; r < rounds; ++r) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            // Each takes the first turn every other round.
            const bool first = (r + k) % 2 == 0;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < reps; ++i)
                for (const Bytes& frame : frames)
                    (first ? decode_before : decode_after)(pixels.data(), palette.data(),
                                                           frame.data(), frame.size());
            const auto took = std::chrono::steady_clock::now() - start;
            t[first ? 0 : 1] = std::chrono::duration<double, std::nano>(took).count() / reps;
        }
        before.push_back(t[0]);
        after.push_back(t[1]);
        ratio.push_back(t[1] / t[0]);
    }
    // Per pass: one frame, or all the file's.
    std::printf("%s: before min %.0f median %.0f ns, after min %.0f median %.0f ns, paired x%.3f\n",
                kind.c_str(), *std::min_element(before.begin(), before.end()), median(before),
                *std::min_element(after.begin(), after.end()), median(after), median(ratio));
    return 0;
}

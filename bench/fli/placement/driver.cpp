// Two decoders in one program, timed in turn on the same frame, the same
// pixels and the same moment of the machine: prints the fastest and the
// median time per frame of each over the rounds, and the median of the
// round-by-round ratios.
//
//   placement_driver copy|literal|run|short|FILE.fli|FILE.flc [rounds]
//
// A FLI or FLC file's frames, the ring frame included, are decoded in turn,
// as one pass; FLC's on a picture of the file's size, kept by each tree.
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
// Absent from a tree that decodes no FLC.
extern "C" [[gnu::weak]] const std::uint8_t* decode_flc_before(int, int, const std::uint8_t*,
                                                               std::size_t);
extern "C" [[gnu::weak]] const std::uint8_t* decode_flc_after(int, int, const std::uint8_t*,
                                                              std::size_t);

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

Bytes fileBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    Bytes file;
    for (int c; (c = std::fgetc(f)) != EOF;)
        file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return file;
}

std::size_t get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::size_t>(b[at + 3]) << 24);
}

// The frames of a FLI or FLC file, from its first on, as far as they lie
// whole in the file; FLC's chunks between frames are left out.
std::vector<Bytes> framesOf(const Bytes& file, bool flc) {
    std::vector<Bytes> frames;
    if (file.size() < 128)
        return frames;
    std::size_t at = flc && get32(file, 80) ? get32(file, 80) : 128;
    while (at + 16 <= file.size()) {
        const std::size_t size = get32(file, at);
        if (size < 16 || at + size > file.size())
            break;
        if (!flc || (file[at + 4] == 0xFA && file[at + 5] == 0xF1))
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
    const bool isFlc = kind.ends_with(".flc");
    const bool isFile = isFlc || kind.ends_with(".fli");
    const Bytes file = isFile ? fileBytes(kind) : Bytes{};
    const std::vector<Bytes> frames =
        isFile ? framesOf(file, isFlc) : std::vector<Bytes>{frameFor(kind)};
    if (frames.empty()) {
        std::printf("no frames in %s\n", kind.c_str());
        return 1;
    }
    if (isFlc && (!decode_flc_before || !decode_flc_after)) {
        std::printf("%s: a tree decodes no FLC\n", kind.c_str());
        return 1;
    }
    const int width = isFlc ? file[8] | (file[9] << 8) : 320;
    const int height = isFlc ? file[10] | (file[11] << 8) : 200;
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Bytes pixels(64000), palette(768), check(64000);
    for (const Bytes& frame : frames) {
        if (isFlc) {
            const std::uint8_t* b = decode_flc_before(width, height, frame.data(), frame.size());
            const std::uint8_t* a = decode_flc_after(width, height, frame.data(), frame.size());
            if (!std::equal(b, b + area, a)) {
                std::puts("the two decoders disagree");
                return 1;
            }
            continue;
        }
        decode_before(pixels.data(), palette.data(), frame.data(), frame.size());
        decode_after(check.data(), palette.data(), frame.data(), frame.size());
        if (pixels != check) {
            std::puts("the two decoders disagree");
            return 1;
        }
    }
    // An FLC file's turn covers about as many pixels as five passes over a.fli.
    const int reps =
        kind == "short" ? 20
        : isFlc
            ? static_cast<int>(std::max<std::size_t>(2, 5 * 64000 * 385 / (area * frames.size())))
        : isFile ? 20
                 : 1000;
    const auto decode = [&](bool first, const Bytes& frame) {
        if (isFlc)
            (first ? decode_flc_before : decode_flc_after)(width, height, frame.data(),
                                                           frame.size());
        else
            (first ? decode_before : decode_after)(pixels.data(), palette.data(), frame.data(),
                                                   frame.size());
    };
    std::vector<double> before, after, ratio;
    for (int r = 0; r < rounds; ++r) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            // Each takes the first turn every other round.
            const bool first = (r + k) % 2 == 0;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < reps; ++i)
                for (const Bytes& frame : frames)
                    decode(first, frame);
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

// One pass over a FLI or FLC file inside one process, two ways in
// interleaved rounds: the frame walk before the decoding (what every
// command but bench does), and the walk while decoding (bench's first pass
// over a mapped file). For each it prints loading (opening, mapping, the walk where it is
// apart, and letting the file go), decoding, the whole pass and loading's
// share of it, as min / median / max.
//
//     fli_pass_share FILE [ROUNDS]    (FILE a FLI or FLC of 1 MiB or more)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/flc.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/fli/fli_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
    std::vector<double> load, decode, whole, share;
    void add(Clock::duration loading, Clock::duration decoding) {
        const double l = std::chrono::duration<double, std::milli>(loading).count();
        const double d = std::chrono::duration<double, std::milli>(decoding).count();
        load.push_back(l);
        decode.push_back(d);
        whole.push_back(l + d);
        share.push_back(100 * l / (l + d));
    }
};

std::string spread(std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "%6.2f / %6.2f / %6.2f %s", v.front(), v[v.size() / 2],
                  v.back(), unit);
    return text;
}

constexpr const char* kName = "fli_pass_share";

// What differs between the formats: loading, ending a walk left to the
// caller, and decoding a frame.
struct FliFormat {
    cinaro::ScreenBuffers& screen;
    auto load(const char* path, bool walkLater) const {
        return flitool::loadFli(path, kName, walkLater);
    }
    bool finish(flitool::LoadedFli& fli, const char* path) const {
        std::string error;
        if (flitool::finishWalk(fli, error))
            return true;
        std::fprintf(stderr, "%s: %s\n", path, error.c_str());
        return false;
    }
    void decode(std::span<const std::uint8_t> frame) const {
        cinaro::decodeFrame(screen.screen, frame, nullptr);
    }
};

struct FlcFormat {
    cinaro::FlcPicture& picture;
    auto load(const char* path, bool walkLater) const {
        return flitool::loadFlc(path, kName, walkLater);
    }
    bool finish(flitool::LoadedFlc& flc, const char* path) const {
        return flitool::finishWalk(flc, path, kName);
    }
    void decode(std::span<const std::uint8_t> frame) const {
        cinaro::decodeFlcFrame(picture, frame);
    }
};

template <class Format>
bool walkFirst(const Format& format, const char* path, Times& times) {
    const auto t0 = Clock::now();
    auto file = format.load(path, false);
    if (!file)
        return false;
    const auto t1 = Clock::now();
    for (const auto& frame : file->scan.frames)
        format.decode(frame.bytes);
    const auto t2 = Clock::now();
    file.reset();
    times.add((t1 - t0) + (Clock::now() - t2), t2 - t1);
    return true;
}

template <class Format>
bool walkWhileDecoding(const Format& format, const char* path, Times& times) {
    const auto t0 = Clock::now();
    auto file = format.load(path, true);
    if (!file)
        return false;
    if (!file->walk) {
        std::fprintf(stderr, "%s: not mapped, so walked at once\n", path);
        return false;
    }
    const auto t1 = Clock::now();
    while (file->walk->step())
        format.decode(file->walk->scan().frames.back().bytes);
    const auto t2 = Clock::now();
    if (!format.finish(*file, path))
        return false;
    file.reset();
    times.add((t1 - t0) + (Clock::now() - t2), t2 - t1);
    return true;
}

template <class Format>
bool interleave(const Format& format, const char* path, int rounds, Times& apart, Times& fused) {
    for (int r = 0; r < rounds; ++r) {
        if (!walkFirst(format, path, apart) || !walkWhileDecoding(format, path, fused))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fli_pass_share FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 31;
    cinaro::ScreenBuffers screen;
    Times apart, fused;
    if (flitool::isFlcFamilyFile(argv[1])) {
        auto flc = flitool::loadFlc(argv[1], kName);
        if (!flc)
            return 1;
        std::string error;
        auto picture =
            cinaro::makeFlcPicture(flc->scan.header.width, flc->scan.header.height, error);
        if (!picture) {
            std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
            return 1;
        }
        flc.reset();
        if (!interleave(FlcFormat{*picture}, argv[1], rounds, apart, fused))
            return 1;
    } else if (!interleave(FliFormat{screen}, argv[1], rounds, apart, fused)) {
        return 1;
    }
    std::printf("%s, %d rounds (min / median / max)\n", argv[1], rounds);
    for (const auto& [name, t] : {std::pair{"walk first  ", &apart}, {"walk in pass", &fused}}) {
        std::printf("%s  load %s  decode %s  whole %s  load share %s\n", name,
                    spread(t->load, "ms").c_str(), spread(t->decode, "ms").c_str(),
                    spread(t->whole, "ms").c_str(), spread(t->share, "%").c_str());
    }
    return 0;
}

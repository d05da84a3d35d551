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

bool walkFirst(const char* path, cinaro::ScreenBuffers& screen, Times& times) {
    const auto t0 = Clock::now();
    auto fli = flitool::loadFli(path, "fli_pass_share");
    if (!fli)
        return false;
    const auto t1 = Clock::now();
    for (const auto& frame : fli->scan.frames)
        cinaro::decodeFrame(screen.screen, frame.bytes, nullptr);
    const auto t2 = Clock::now();
    fli.reset();
    times.add((t1 - t0) + (Clock::now() - t2), t2 - t1);
    return true;
}

bool walkWhileDecoding(const char* path, cinaro::ScreenBuffers& screen, Times& times) {
    const auto t0 = Clock::now();
    auto fli = flitool::loadFli(path, "fli_pass_share", /*walkLater=*/true);
    if (!fli)
        return false;
    if (!fli->walk) {
        std::fprintf(stderr, "%s: not mapped, so walked at once\n", path);
        return false;
    }
    const auto t1 = Clock::now();
    while (fli->walk->step())
        cinaro::decodeFrame(screen.screen, fli->walk->scan().frames.back().bytes, nullptr);
    const auto t2 = Clock::now();
    std::string error;
    if (!flitool::finishWalk(*fli, error)) {
        std::fprintf(stderr, "%s: %s\n", path, error.c_str());
        return false;
    }
    fli.reset();
    times.add((t1 - t0) + (Clock::now() - t2), t2 - t1);
    return true;
}

bool flcWalkFirst(const char* path, cinaro::FlcPicture& picture, Times& times) {
    const auto t0 = Clock::now();
    auto flc = flitool::loadFlc(path, "fli_pass_share");
    if (!flc)
        return false;
    const auto t1 = Clock::now();
    for (const auto& frame : flc->scan.frames)
        cinaro::decodeFlcFrame(picture, frame.bytes);
    const auto t2 = Clock::now();
    flc.reset();
    times.add((t1 - t0) + (Clock::now() - t2), t2 - t1);
    return true;
}

bool flcWalkWhileDecoding(const char* path, cinaro::FlcPicture& picture, Times& times) {
    const auto t0 = Clock::now();
    auto flc = flitool::loadFlc(path, "fli_pass_share", /*walkLater=*/true);
    if (!flc)
        return false;
    if (!flc->walk) {
        std::fprintf(stderr, "%s: not mapped, so walked at once\n", path);
        return false;
    }
    const auto t1 = Clock::now();
    while (flc->walk->step())
        cinaro::decodeFlcFrame(picture, flc->walk->scan().frames.back().bytes);
    const auto t2 = Clock::now();
    if (!flitool::finishWalk(*flc, path, "fli_pass_share"))
        return false;
    flc.reset();
    times.add((t1 - t0) + (Clock::now() - t2), t2 - t1);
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
        auto flc = flitool::loadFlc(argv[1], "fli_pass_share");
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
        for (int r = 0; r < rounds; ++r) {
            if (!flcWalkFirst(argv[1], *picture, apart) ||
                !flcWalkWhileDecoding(argv[1], *picture, fused))
                return 1;
        }
    } else {
        for (int r = 0; r < rounds; ++r) {
            if (!walkFirst(argv[1], screen, apart) || !walkWhileDecoding(argv[1], screen, fused))
                return 1;
        }
    }
    std::printf("%s, %d rounds (min / median / max)\n", argv[1], rounds);
    for (const auto& [name, t] : {std::pair{"walk first  ", &apart}, {"walk in pass", &fused}}) {
        std::printf("%s  load %s  decode %s  whole %s  load share %s\n", name,
                    spread(t->load, "ms").c_str(), spread(t->decode, "ms").c_str(),
                    spread(t->whole, "ms").c_str(), spread(t->share, "%").c_str());
    }
    return 0;
}

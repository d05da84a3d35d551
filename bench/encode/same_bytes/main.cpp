// Compares the bytes of two trees' encoders: whole FLC and FLI files and
// each frame's line codings of the pictures in RAW files, and codings of
// random lines and pictures, many of them close to the choices' ties.
//
// usage: same_bytes [--lines N] (FILE.raw | seed=S | pics=S)...
//   FILE.raw  width, height, count (32-bit little-endian), then for each
//             picture 768 palette bytes and width x height indices
//   seed=S    N random lines from seed S (500,000 by default)
//   pics=S    N / 5 random series of small pictures from seed S
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/encode/same_bytes/harness.h"

// Feeds the same input to api_ref and api_new and counts each unequal answer in failures, which
// main turns into the verdict and the exit status. files works through the pictures of a real
// series, while lines and pictures draw their input from a seeded generator, so a seed names a
// repeatable run. The full codings come first in each round, because their sizes set the limits
// tried on the Within calls.
std::vector<Frame> loadRaw(const char* path, int& w, int& h);
static long failures = 0;
// Equality covers the optional results too: two empty ones match, and one empty against one filled
// counts as a difference, so both trees must agree on when a coding fits its limit. Each mismatch
// is counted but only the first 19 are printed; i is the picture or round to look at.
template <typename T>
static void same(const T& x, const T& y, const char* what, long i) {
    if (!(x == y)) {
        if (++failures < 20)
            std::printf("DIFFER %s at %ld\n", what, i);
    }
}

// Seconds on the steady clock, which is never set back, so only differences between two calls mean
// anything.
static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Compares whole files first, then the codings of each step, then times the file encoders. The FLI
// encoder is called only for 320x200, since its wrapper takes no size.
static void files(const char* path) {
    int w, h;
    std::vector<Frame> fr = loadRaw(path, w, h);
    same(api_ref::flcFile(fr, w, h), api_new::flcFile(fr, w, h), "flcFile", 0);
    if (w == 320 && h == 200)
        same(api_ref::fliFile(fr), api_new::fliFile(fr), "fliFile", 0);
    std::size_t n = fr.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto* b = fr[i].pixels.data();
        // The last picture is paired with the first, as when an animation loops; with three
        // pictures the steps are 0-1, 1-2 and 2-0. A series of one is coded against itself, which
        // tests the unchanged picture.
        const auto* a = fr[(i + 1) % n].pixels.data();
        auto r = api_ref::lc(b, a, w, h);
        same(r, api_new::lc(b, a, w, h), "lc frame", (long)i);
        // The limits sit on both sides of the point where the coding just fits: for 100 bytes they
        // are 100, 99, 50 and 101. An empty coding uses 0 in place of size - 1, which would wrap
        // round to a huge number.
        for (std::size_t lim : {r.size(), r.size() ? r.size() - 1 : 0, r.size() / 2, r.size() + 1})
            same(api_ref::lcWithin(b, a, w, h, lim), api_new::lcWithin(b, a, w, h, lim),
                 "lcWithin frame", (long)i);
        auto d = api_ref::flcDelta(b, a, w, h);
        same(d, api_new::flcDelta(b, a, w, h), "flcDelta frame", (long)i);
        // SIZE_MAX leaves the size unbounded, so this gives the full length that the limits below
        // are built from.
        auto br = api_ref::brunWithin(a, w, h, SIZE_MAX, false);
        same(br, api_new::brunWithin(a, w, h, SIZE_MAX, false), "brun frame", (long)i);
        // Besides its own size and one byte less, the limits are the sizes of the two delta
        // codings of the same step, with the packet limit both off and on.
        for (std::size_t lim : {r.size(), br->size(), br->size() - 1, d.size()})
            for (bool pl : {false, true})
                same(api_ref::brunWithin(a, w, h, lim, pl), api_new::brunWithin(a, w, h, lim, pl),
                     "brunWithin frame", (long)i);
    }
    // timing of the FLC file, interleaved
    double tr = 1e9, tn = 1e9;
    for (int round = 0; round < 3; ++round) {
        double t0 = now();
        auto x = api_ref::flcFile(fr, w, h);
        double t1 = now();
        auto y = api_new::flcFile(fr, w, h);
        double t2 = now();
        // The best of three rounds is kept, as other work on the machine can only make a round
        // slower; taking turns lets a slow spell fall on both trees.
        tr = std::min(tr, t1 - t0);
        tn = std::min(tn, t2 - t1);
        (void)x;
        (void)y;
    }
    std::printf("%s: %zu frames %dx%d; flcFile ref %.4f s new %.4f s\n", path, n, w, h, tr, tn);
    if (w == 320 && h == 200) {
        tr = tn = 1e9;
        for (int round = 0; round < 3; ++round) {
            double t0 = now();
            auto x = api_ref::fliFile(fr);
            double t1 = now();
            auto y = api_new::fliFile(fr);
            double t2 = now();
            tr = std::min(tr, t1 - t0);
            tn = std::min(tn, t2 - t1);
        }
        std::printf("   fliFile ref %.4f s new %.4f s\n", tr, tn);
    }
}

// Each round builds a before line b and an after line a, one pixel high, and compares their
// codings. The generator is drawn from in a fixed order, so adding or moving a draw changes every
// later line of that seed.
static void lines(unsigned seed, long count) {
    std::mt19937 rng(seed);
    // Both ends are included: U(0, 6) can give 6.
    auto U = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::uint8_t> b, a;
    for (long i = 0; i < count; ++i) {
        int mode = U(0, 6);
        // Six lines in ten are 320 wide; of the others a quarter are 1 to 16 pixels, where the
        // edges matter most, and the rest go up to 1600.
        int w = U(0, 9) < 6 ? 320 : (U(0, 3) == 0 ? U(1, 16) : U(1, 1600));
        // The number of different values: a third of the lines may use all 256, the others 1 to 4,
        // so that equal neighbours and accidental runs are common.
        int alpha = U(0, 2) == 0 ? 256 : U(1, 4);
        b.resize(w);
        a.resize(w);
        // the before line: noise or runs
        if (mode % 2 == 0) {
            for (auto& v : b)
                v = static_cast<std::uint8_t>(U(0, alpha - 1));
        } else {
            // Runs are at most 8 or at most 400 long with equal chance, and the last is cut off at
            // the line's end.
            for (int x = 0; x < w;) {
                int len = U(1, U(0, 1) ? 8 : 400);
                int v = U(0, alpha - 1);
                for (int k = 0; k < len && x < w; ++k)
                    b[x++] = static_cast<std::uint8_t>(v);
            }
        }
        a = b;
        switch (mode) {
            case 0:
            case 1: {  // scattered changes
                double p = std::uniform_real_distribution<double>(0, 1)(rng);
                // Cubing pulls the share of changed pixels towards zero: 0.5 becomes 0.125 and 0.2
                // becomes 0.008, so sparse changes are well covered. A new value may equal the old
                // one, above all with a small alpha.
                p = p * p * p;
                for (int x = 0; x < w; ++x)
                    if (std::uniform_real_distribution<double>(0, 1)(rng) < p)
                        a[x] = static_cast<std::uint8_t>(U(0, alpha - 1));
                break;
            }
            case 2:
            case 3: {  // changed stretches, runs or noise, with long gaps
                int k = U(1, 6);
                for (int j = 0; j < k; ++j) {
                    int s = U(0, w - 1), len = U(1, U(0, 1) ? 5 : 300);
                    bool run = U(0, 1);
                    int v = U(0, alpha - 1);
                    for (int x = s; x < std::min(w, s + len); ++x)
                        a[x] = static_cast<std::uint8_t>(run ? v : U(0, alpha - 1));
                }
                break;
            }
            case 4: {  // a few single changes far apart
                int k = U(1, 4);
                for (int j = 0; j < k; ++j) {
                    int x = U(0, w - 1);
                    // Adding 1 changes the pixel whatever alpha is, with 255 wrapping to 0.
                    a[x] = static_cast<std::uint8_t>(a[x] + 1);
                }
                break;
            }
            case 5: {  // every other pixel: many packets
                // The step stays fixed along the line, and the XOR with a nonzero value changes
                // each pixel it touches.
                int step = U(2, 4);
                for (int x = U(0, 1); x < w; x += step)
                    a[x] = static_cast<std::uint8_t>(a[x] ^ 0x55);
                break;
            }
            default:  // all new
                for (auto& v : a)
                    v = static_cast<std::uint8_t>(U(0, alpha - 1));
        }
        // Swapping half of the pairs gives the after line the untouched noise or runs as often as
        // the before line. It has to come before the first coding, since all the calls below use
        // this order.
        if (U(0, 1))
            std::swap(a, b);
        auto r = api_ref::lc(b.data(), a.data(), w, 1);
        same(r, api_new::lc(b.data(), a.data(), w, 1), "lc line", i);
        if (U(0, 7) == 0) {
            // Up to two bytes over the full size, so that limits too small, exact and roomy all
            // come up.
            std::size_t lim = r.empty() ? 0 : static_cast<std::size_t>(U(0, (int)r.size() + 2));
            same(api_ref::lcWithin(b.data(), a.data(), w, 1, lim),
                 api_new::lcWithin(b.data(), a.data(), w, 1, lim), "lcWithin line", i);
        }
        same(api_ref::flcDelta(b.data(), a.data(), w, 1),
             api_new::flcDelta(b.data(), a.data(), w, 1), "flcDelta line", i);
        if (U(0, 3) == 0) {
            bool pl = U(0, 1);
            auto br = api_ref::brunWithin(a.data(), w, 1, SIZE_MAX, pl);
            same(br, api_new::brunWithin(a.data(), w, 1, SIZE_MAX, pl), "brun line", i);
            std::size_t lim = static_cast<std::size_t>(U(0, (int)br->size() + 2));
            same(api_ref::brunWithin(a.data(), w, 1, lim, pl),
                 api_new::brunWithin(a.data(), w, 1, lim, pl), "brunWithin line", i);
        }
        // a few lines as a picture of several lines, some unchanged
    }
    std::printf("seed %u: %ld lines\n", seed, count);
}

// Builds series of 2 to 4 small pictures and compares the whole FLC files, so the choice between
// codings for a frame is tested along with the codings. Heights of 1 to 6 lines keep the files
// small, which lets a few bytes tip that choice.
static void pictures(unsigned seed, long count) {
    std::mt19937 rng(seed);
    auto U = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    long chosen[2] = {0, 0};
    for (long i = 0; i < count; ++i) {
        int w = U(0, 3) == 0 ? U(1, 700) : (U(0, 1) ? 320 : U(2, 40));
        int h = U(1, 6);
        int alpha = U(0, 2) == 0 ? 256 : U(1, 4);
        std::vector<Frame> fr(static_cast<std::size_t>(U(2, 4)));
        for (std::size_t f = 0; f < fr.size(); ++f) {
            fr[f].palette.assign(768, 0);
            if (f == 0) {
                fr[f].pixels.resize(static_cast<std::size_t>(w) * h);
                // Runs go on across line ends, as x counts through the whole picture.
                for (int x = 0; x < w * h;) {
                    int len = U(1, U(0, 1) ? 3 : 60), v = U(0, alpha - 1);
                    for (int k = 0; k < len && x < w * h; ++k)
                        fr[f].pixels[x++] = static_cast<std::uint8_t>(v);
                }
                continue;
            }
            // Each later picture starts as a copy of the one before, and every line then draws its
            // own kind of change; mode 0 leaves it as it was, which makes gaps between changed
            // lines.
            fr[f].pixels = fr[f - 1].pixels;
            for (int y = 0; y < h; ++y) {
                int mode = U(0, 5);
                std::uint8_t* l = fr[f].pixels.data() + static_cast<std::size_t>(y) * w;
                if (mode == 0)
                    continue;
                if (mode == 1) {
                    int k = U(1, 4);
                    // The same pixel may be drawn twice, which puts it back.
                    for (int j = 0; j < k; ++j)
                        l[U(0, w - 1)] ^= 1;
                }
                if (mode == 2) {
                    double p = U(1, 60) / 100.0;
                    for (int x = 0; x < w; ++x)
                        if (std::uniform_real_distribution<double>(0, 1)(rng) < p)
                            l[x] = static_cast<std::uint8_t>(U(0, alpha - 1));
                }
                if (mode == 3) {
                    int s = U(0, w - 1), len = U(1, 200);
                    bool pair = U(0, 1);
                    int v = U(0, alpha - 1), v2 = U(0, alpha - 1);
                    // With pair set, odd and even columns take different values, giving a stretch
                    // that repeats every two pixels instead of a run of one value.
                    for (int x = s; x < std::min(w, s + len); ++x)
                        l[x] = static_cast<std::uint8_t>(pair ? ((x & 1) ? v : v2) : v);
                }
                if (mode == 4) {
                    // Here the step is drawn anew after each pixel, so the gaps vary between one
                    // and two pixels.
                    for (int x = U(0, 1); x < w; x += U(2, 3))
                        l[x] ^= 0x11;
                }
                if (mode == 5) {
                    int s = U(0, w - 1);
                    // The length is drawn again at every test, so the stretch ends at the first
                    // draw not above x - s: at least one pixel, at most 40, and mostly well short
                    // of that.
                    for (int x = s; x < std::min(w, s + U(1, 40)); ++x)
                        l[x] = static_cast<std::uint8_t>(U(0, alpha - 1));
                }
            }
        }
        auto r = api_ref::flcFile(fr, w, h);
        same(r, api_new::flcFile(fr, w, h), "flcFile pictures", i);
        if (w == 320 && h == 200)
            same(api_ref::fliFile(fr), api_new::fliFile(fr), "fliFile pictures", i);
        // which delta the first frame after the first took, for the record
        std::size_t pos = 128;
        std::uint32_t fsize;
        // The first frame starts after the 128-byte file header with its own size, which leads to
        // the second frame. There the 16-byte frame header is followed by a chunk's 4-byte size
        // and 2-byte type. memcpy reads these fields at any alignment.
        std::memcpy(&fsize, r.data() + pos, 4);
        pos += fsize;
        if (pos + 16 + 6 <= r.size()) {
            std::uint16_t t;
            std::memcpy(&t, r.data() + pos + 16 + 4, 2);
            chosen[t == 7]++;
        }
    }
    std::printf("pictures seed %u: %ld sequences (second frame DELTA_FLC %ld, other %ld)\n", seed,
                count, chosen[1], chosen[0]);
}

// --lines counts only as the first argument and then holds for all the sources after it; the
// default of 500,000 gives 100,000 series for pics=. The status is 1 after any difference, so a
// script can test it.
int main(int argc, char** argv) {
    long count = 500000;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--lines") == 0) {
        count = std::atol(argv[i + 1]);
        i += 2;
    }
    for (; i < argc; ++i) {
        if (std::strncmp(argv[i], "pics=", 5) == 0)
            pictures(static_cast<unsigned>(std::atoi(argv[i] + 5)), count / 5);
        else if (std::strncmp(argv[i], "seed=", 5) == 0)
            lines(static_cast<unsigned>(std::atoi(argv[i] + 5)), count);
        else
            files(argv[i]);
    }
    std::printf("%s: %ld differences\n", failures ? "FAIL" : "OK", failures);
    return failures ? 1 : 0;
}

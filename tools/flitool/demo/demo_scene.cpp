/*
 * Draws the demo's scenes one after another into a single reused Picture and passes each finished
 * frame to a callback, which for the FLI is the encoder. The plasma and tunnel backgrounds are
 * computed once and copied into each frame of their scene; their motion comes from shifting the
 * colour ramp in the palette. The fixed palette entries are set before the first scene and lie
 * outside the ramp, so the scenes rewrite only the ramp.
 */
#include "tools/flitool/demo/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "tools/flitool/demo/demo_font.h"

namespace flitool {

namespace {

using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

constexpr double kTau = 2 * std::numbers::pi;

// Palette plan: 0 black; 1-128 the cycling ramp of the current scene;
// 129-160 the ball's shades; 200-215 the greys of the static; 240-249 the
// title's gold; 250 its shadow; 252 the scroller's text; 253 its band.
constexpr int kRampFirst = 1;
constexpr int kRampSize = 128;
constexpr int kBallFirst = 129;
constexpr int kBallShades = 32;
constexpr int kGreyFirst = 200;
constexpr int kGreys = 16;
constexpr int kGoldFirst = 240;
constexpr int kGolds = 10;
constexpr int kShadow = 250;
constexpr int kScrollText = 252;
constexpr int kScrollBand = 253;

// Scene lengths in frames.
constexpr int kPlasmaFrames = 48;
constexpr int kStaticFrames = 2;
constexpr int kTunnelFrames = 44;
// The two single frames are the black one before the tunnel and the closing static: 48 + 2 + 1 +
// 44 + 1 = 96.
static_assert(kPlasmaFrames + kStaticFrames + 1 + kTunnelFrames + 1 == kDemoFrames);

// Maps 0 to 1 onto the palette's 0 to 63; 0.5 gives 31.5, which lround takes up to 32.
std::uint8_t level(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 63));
}

void setEntry(Picture& p, int entry, double r, double g, double b) {
    p.palette[3 * entry] = level(r);
    p.palette[3 * entry + 1] = level(g);
    p.palette[3 * entry + 2] = level(b);
}

// Cosine gradients: warm for the plasma, cold for the tunnel.
void warmRamp(Picture& p, int phase) {
    for (int i = 0; i < kRampSize; ++i) {
        // A higher phase moves the colours to lower entries: at phase 2, entry 1 gets the colour
        // entry 3 had at phase 0. The cosines have a period of 1 in t, so the ramp's last entry
        // runs into its first without a jump.
        const double t = static_cast<double>((i + phase) % kRampSize) / kRampSize;
        setEntry(p, kRampFirst + i, 0.5 + 0.5 * std::cos(kTau * t),
                 0.5 + 0.5 * std::cos(kTau * (t + 0.10)),
                 0.5 + 0.5 * std::cos(kTau * (t + 0.20)) * 0.8);
    }
}

void coldRamp(Picture& p, int phase) {
    for (int i = 0; i < kRampSize; ++i) {
        const double t = static_cast<double>((i + phase) % kRampSize) / kRampSize;
        // Cubing narrows the bright part: a half-way value of 0.5 falls to 0.125.
        const double glow = std::pow(0.5 + 0.5 * std::cos(kTau * t), 3.0);
        setEntry(p, kRampFirst + i, 0.05 + 0.7 * glow,
                 0.15 + 0.6 * glow + 0.15 * std::cos(kTau * 2 * t),
                 0.35 + 0.65 * (0.5 + 0.5 * std::cos(kTau * (t + 0.15))));
    }
}

void fixedEntries(Picture& p) {
    for (int i = 0; i < kBallShades; ++i) {
        const double s = static_cast<double>(i) / (kBallShades - 1);
        // Red grows linearly, green with the square and blue with the fourth power, so middle
        // shades are reddish and only the top ones near white: s = 0.5 gives 0.575, 0.275 and
        // 0.15.
        setEntry(p, kBallFirst + i, 0.15 + 0.85 * s, 0.05 + 0.9 * s * s, 0.1 + 0.8 * s * s * s * s);
    }
    for (int i = 0; i < kGreys; ++i) {
        const double g = static_cast<double>(i) / (kGreys - 1);
        setEntry(p, kGreyFirst + i, g, g, g * 0.95);
    }
    for (int i = 0; i < kGolds; ++i) {
        const double s = 1.0 - static_cast<double>(i) / (kGolds - 1) * 0.6;
        setEntry(p, kGoldFirst + i, s, 0.85 * s, 0.25 * s);
    }
    setEntry(p, kShadow, 0.05, 0.02, 0.1);
    setEntry(p, kScrollText, 1.0, 1.0, 1.0);
    setEntry(p, kScrollBand, 0.02, 0.02, 0.12);
}

void put(Picture& p, int x, int y, int index) {
    // Text may run past the edges; unclipped, an x just beyond the right edge would land in the
    // next row.
    if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight)
        return;
    p.pixels[static_cast<std::size_t>(kScreenWidth * y + x)] = static_cast<std::uint8_t>(index);
}

// `colour` gives the index for a row of the glyph (0 = top).
template <typename Colour>
void drawText(Picture& p, std::string_view text, int left, int top, int scale, Colour colour) {
    for (std::size_t n = 0; n < text.size(); ++n) {
        const auto rows = glyphRows(text[n]);
        const int glyphLeft = left + static_cast<int>(n) * (kGlyphWidth + 1) * scale;
        // Skips glyphs wholly off the screen; those partly on it are clipped in put().
        if (glyphLeft >= kScreenWidth || glyphLeft + kGlyphWidth * scale < 0)
            continue;
        for (int gy = 0; gy < kGlyphHeight; ++gy)
            for (int gx = 0; gx < kGlyphWidth; ++gx) {
                if (!(rows[gy] & (0x10 >> gx)))
                    continue;
                // One font pixel fills a square of `scale` by `scale`, and `colour` gets the row
                // in screen pixels, 0 to 41 at scale 6.
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx)
                        put(p, glyphLeft + gx * scale + sx, top + gy * scale + sy,
                            colour(gy * scale + sy));
            }
    }
}

int textWidth(std::string_view text, int scale) {
    // The gap after the last glyph is left out: six letters at scale 6 take 6 * 36 - 6 = 210
    // pixels.
    return static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

std::vector<std::uint8_t> plasmaBackground() {
    std::vector<std::uint8_t> pixels(cinaro::kPixelCount);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const double dx = x - 160.0, dy = y - 100.0;
            const double v = std::sin(x * 0.045) + std::sin(y * 0.06 + 1.0) +
                             std::sin((x + y) * 0.035) +
                             std::sin(std::sqrt(dx * dx + dy * dy) * 0.05);
            // Two laps of the ramp over the plasma's range of -4 to 4.
            const int band = static_cast<int>(std::floor((v + 4.0) / 8.0 * 2 * kRampSize));
            pixels[static_cast<std::size_t>(kScreenWidth * y + x)] = static_cast<std::uint8_t>(
                kRampFirst + ((band % kRampSize) + kRampSize) % kRampSize);
        }
    return pixels;
}

std::vector<std::uint8_t> tunnelBackground() {
    std::vector<std::uint8_t> pixels(cinaro::kPixelCount);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            // The picture is shown 4:3, so a pixel is 1.2 times as tall as wide.
            const double dx = x - 160.0, dy = (y - 84.0) * 1.2;
            // The 16 keeps the divisor above 0 at the centre, where depth peaks at 312.5.
            const double depth = 5000.0 / (std::sqrt(dx * dx + dy * dy) + 16.0);
            // A full turn is exactly one lap of the ramp, so the jump of atan2 on the left side
            // leaves no seam.
            const double turn = std::atan2(dy, dx) / kTau * kRampSize;
            const int band = static_cast<int>(std::floor(depth + turn));
            // `band` can be negative, and % keeps the sign: -36 stays -36, and adding 128 makes it
            // 92, thus entry 93.
            pixels[static_cast<std::size_t>(kScreenWidth * y + x)] = static_cast<std::uint8_t>(
                kRampFirst + ((band % kRampSize) + kRampSize) % kRampSize);
        }
    return pixels;
}

void drawBall(Picture& p, double cx, double cy, double radius) {
    const double lx = -0.5, ly = -0.6, lz = 0.62;
    const int top = static_cast<int>(std::floor(cy - radius)),
              bottom = static_cast<int>(std::ceil(cy + radius));
    const int left = static_cast<int>(std::floor(cx - radius)),
              right = static_cast<int>(std::ceil(cx + radius));
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const double nx = (x + 0.5 - cx) / radius, ny = (y + 0.5 - cy) / radius;
            const double r2 = nx * nx + ny * ny;
            // Must come before the square root, which has no real value outside the disc.
            if (r2 > 1.0)
                continue;
            const double nz = std::sqrt(1.0 - r2);
            // Clamped at 0 for the side turned away from the light, as pow() of a negative base
            // with exponent 1.6 is not a number.
            const double light = std::clamp(nx * lx + ny * ly + nz * lz, 0.0, 1.0);
            const double shade = std::pow(light, 1.6) * 0.9 + 0.1 * nz;
            // The weights 0.9 and 0.1 keep the shade within 0 to 1 and the index within the ball's
            // entries; at the centre light is 0.62, shade about 0.52 and the index 145.
            put(p, x, y, kBallFirst + static_cast<int>(std::lround(shade * (kBallShades - 1))));
        }
}

// Deterministic static: the same bytes on every build.
class Noise {
  public:
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    // Must not be 0, from which the shifts and xors would yield 0 for ever.
    std::uint32_t state_ = 0x2545F491;
};

void staticPicture(Picture& p, Noise& noise) {
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::uint32_t r = noise.next();
        // Mostly mid greys with a few bright specks, like a detuned set.
        const int grey = static_cast<int>((r & 7) + ((r >> 3) & 3) + ((r >> 5) % 5 == 0 ? 4 : 0));
        // The sum is at most 7 + 3 + 4 = 14, so entry 214 is the brightest used.
        p.pixels[i] = static_cast<std::uint8_t>(kGreyFirst + std::min(grey, kGreys - 1));
    }
}

}  // namespace

// Each call of `frame` gets the same Picture, which the next frame overwrites; a callback that
// keeps frames has to copy them.
void renderDemo(const std::function<void(const Picture&)>& frame) {
    Picture p;
    fixedEntries(p);
    Noise noise;

    const std::vector<std::uint8_t> plasma = plasmaBackground();
    constexpr std::string_view kTitle = "CINARO";
    constexpr int kTitleScale = 6;
    const int titleLeft = (kScreenWidth - textWidth(kTitle, kTitleScale)) / 2;
    auto gold = [](int row) {
        // Spreads the ten golds over the title's 42 rows: row 20 gives 200 / 42 = 4, entry 244.
        return kGoldFirst + std::min(row * kGolds / (kGlyphHeight * kTitleScale), kGolds - 1);
    };
    for (int f = 0; f < kPlasmaFrames; ++f) {
        warmRamp(p, 2 * f);
        // The fresh copy also wipes out the ball and title of the frame before.
        p.pixels = plasma;
        // Left to right with three bounces, the floor near the bottom.
        const double t = static_cast<double>(f) / (kPlasmaFrames - 1);
        const double ballX = 40.0 + 240.0 * t;
        // The absolute sine touches 0, the floor at 172, three times and lifts the centre to 76 at
        // most; the 0.3 starts the ball above the floor.
        const double ballY = 172.0 - 96.0 * std::fabs(std::sin(std::numbers::pi * 3.0 * t + 0.3));
        drawBall(p, ballX, ballY, 20.0);
        // Drawn before the gold letters, which then cover part of it.
        drawText(p, kTitle, titleLeft + 4, 22, kTitleScale, [](int) { return kShadow; });
        drawText(p, kTitle, titleLeft, 18, kTitleScale, gold);
        frame(p);
    }

    for (int f = 0; f < kStaticFrames; ++f) {
        staticPicture(p, noise);
        frame(p);
    }

    std::fill(p.pixels.begin(), p.pixels.end(), 0);
    frame(p);

    const std::vector<std::uint8_t> tunnel = tunnelBackground();
    constexpr std::string_view kScroller =
        "PLAYS FLI ANIMATIONS * 320 X 200 * 256 COLOURS * ESC QUITS";
    constexpr int kScrollScale = 3;
    constexpr int kBandTop = 170;
    // The text's 7 * 3 = 21 rows with 2 free rows above and below.
    constexpr int kBandHeight = 25;
    for (int f = 0; f < kTunnelFrames; ++f) {
        // Counts the phase down without going negative: 0, 125, 122 and so on. Colours climb to
        // higher entries, so the bands move towards the centre.
        coldRamp(p, (kRampSize - 3 * f % kRampSize) % kRampSize);
        p.pixels = tunnel;
        std::fill(p.pixels.begin() + kScreenWidth * kBandTop,
                  p.pixels.begin() + kScreenWidth * (kBandTop + kBandHeight),
                  static_cast<std::uint8_t>(kScrollBand));
        drawText(p, kScroller, kScreenWidth - 10 * f, kBandTop + 2, kScrollScale,
                 [](int) { return kScrollText; });
        frame(p);
    }

    // The generator runs on from the earlier static, so this picture does not start the sequence
    // again.
    staticPicture(p, noise);
    frame(p);
}

std::vector<std::uint8_t> buildDemoFli() {
    FliEncoder encoder;
    // Frames go to the encoder as they are drawn, in playing order; finish() comes after the last
    // one.
    renderDemo([&](const Picture& p) { encoder.addFrame(p); });
    return encoder.finish(kDemoSpeed);
}

}  // namespace flitool

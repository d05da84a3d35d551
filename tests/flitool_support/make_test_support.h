// Shared by the make, GIF and demo tests: playing a FLI file back the way the
// player does, generated pictures, PNG fixtures and running the binary.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/inspect.h"
#include "tests/flitool_support/flitool_test_util.h"
#include "tests/flitool_support/png_fixture.h"
#include "tools/flitool/containers/fli/encoder.h"

namespace flitool::testing {

using Bytes = std::vector<std::uint8_t>;
using flitool::Picture;

// Builds FLI and PNG test data in memory and plays FLI bytes back for comparison. Generated
// pictures go through encode(), and play() walks the resulting bytes frame by frame, copying the
// picture after each one so that a test can compare the copies with what it encoded. Multi-byte
// fields are read low byte first, so bytes 0x12 0xAF give 0xAF12. The two readers check no bounds,
// which is why play() compares sizes before it reads. The PNG helpers fill a PngLayout for
// makePng(), and freshDir() gives the running test its own folder.
inline unsigned word(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
inline std::uint32_t dword(const Bytes& b, std::size_t at) {
    return word(b, at) | (word(b, at + 2) << 16);
}

struct Played {
    int frameCount = 0;
    int speed = 0;
    std::vector<Picture> pictures;  // after each stored frame, the ring frame last
    std::vector<std::vector<std::uint16_t>> chunkTypes;  // per stored frame
    std::vector<std::uint32_t> frameSizes;
};

// Walks every stored frame from an all-zero screen and palette (or the ones
// given), checking what the player checks and what a well-formed file keeps.
inline Played play(const Bytes& file, const Picture* start = nullptr) {
    Played out;
    EXPECT_GE(file.size(), cinaro::kFliHeaderSize);
    // EXPECT_GE records a failure and carries on, so this return is what keeps the header reads
    // inside the buffer. The two size checks in the loop are paired with returns for the same
    // reason.
    if (file.size() < cinaro::kFliHeaderSize)
        return out;
    EXPECT_EQ(word(file, 4), cinaro::kFliMagic);
    // Read as signed 16 bits: 0xFFFF becomes -1, and the loop below then plays no frame at all.
    out.frameCount = static_cast<std::int16_t>(word(file, 6));
    out.speed = static_cast<std::int16_t>(word(file, 16));
    Picture screenPicture = start ? *start : Picture{};
    cinaro::Screen screen;
    // The pictures recorded below are copies of screenPicture, so decodeFrame() has to reach its
    // arrays through these two members.
    screen.pixels = screenPicture.pixels;
    screen.palette = screenPicture.palette;
    std::size_t offset = cinaro::kFliHeaderSize;
    // The bound is inclusive because the ring frame follows the counted ones: a frameCount of 3
    // means four stored frames and four entries in each list.
    for (int n = 0; n <= out.frameCount; ++n) {
        EXPECT_LE(offset + cinaro::kFrameHeaderSize, file.size()) << "frame " << n + 1;
        if (offset + cinaro::kFrameHeaderSize > file.size())
            return out;
        const std::uint32_t size = dword(file, offset);
        EXPECT_EQ(word(file, offset + 4), cinaro::kFrameMagic) << "frame " << n + 1;
        EXPECT_LE(size, static_cast<std::uint32_t>(cinaro::kMaxFrameSize)) << "frame " << n + 1;
        EXPECT_LE(offset + size, file.size()) << "frame " << n + 1;
        if (offset + size > file.size())
            return out;
        const std::span<const std::uint8_t> frame(file.data() + offset, size);
        const cinaro::FrameInfo info = cinaro::inspectFrame(frame);
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(info.problems.empty()) << "frame " << n + 1 << ": " << info.problems.front();
        std::vector<std::uint16_t> types;
        for (const cinaro::ChunkInfo& c : info.chunks) {
            EXPECT_EQ(c.size % 2, 0u) << "frame " << n + 1 << " chunk at " << c.offset;
            types.push_back(c.type);
        }
        cinaro::decodeFrame(screen, frame, nullptr);
        out.pictures.push_back(screenPicture);
        out.chunkTypes.push_back(types);
        out.frameSizes.push_back(size);
        // Steps by the size the frame header declares, so after the last frame the offset must
        // land exactly on the end of the file.
        offset += size;
    }
    EXPECT_EQ(offset, file.size()) << "bytes after the ring frame";
    return out;
}

// A smooth picture with a gradient palette; `seed` moves it.
inline Picture smoothPicture(int seed) {
    Picture p;
    // The index rises by 1 every 6 columns and by 3 every 5 rows: with seed 0, pixel (12, 10) is
    // 12 / 6 + 2 * 3 = 8.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            p.pixels[320 * y + x] =
                static_cast<std::uint8_t>(((x + seed) / 6 + (y / 5) * 3) & 0xFF);
    for (int i = 0; i < 256; ++i) {
        p.palette[3 * i] = static_cast<std::uint8_t>(i & 63);
        // Only green depends on the seed; the mask keeps levels within 0-63.
        p.palette[3 * i + 1] = static_cast<std::uint8_t>((i * 5 + seed) & 63);
        p.palette[3 * i + 2] = static_cast<std::uint8_t>(63 - (i & 63));
    }
    return p;
}

class Random {
  public:
    // The + 1 makes seed 0 start from state 1. A zero state would stay zero through every shift
    // and xor in next().
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Gives 0 to n - 1; n must be positive.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

  private:
    std::uint32_t state_;
};

// Keeps the palette of smoothPicture(0) and replaces every pixel with the top byte of a fresh
// random value, so the same seed gives the same picture.
inline Picture noisePicture(std::uint32_t seed) {
    Picture p = smoothPicture(0);
    Random r(seed);
    for (auto& v : p.pixels)
        v = static_cast<std::uint8_t>(r.next() >> 24);
    return p;
}

// Pictures are added in order before finish() produces the file. `chosen`, when given, is
// overwritten with the encoder's pixelChunks() as they stand after finish().
inline Bytes encode(const std::vector<Picture>& pictures, std::int16_t speed = 5,
                    std::vector<flitool::PixelChunk>* chosen = nullptr) {
    flitool::FliEncoder encoder;
    for (const Picture& p : pictures)
        encoder.addFrame(p);
    Bytes file = encoder.finish(speed);
    if (chosen)
        *chosen = encoder.pixelChunks();
    return file;
}

// Unlike freshDir(name), this creates the folder itself and not just its parent. It must be called
// from a running test, since the path is built from the test's name.
inline std::filesystem::path freshDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      "flitool_make_tests" /
                                      (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    flitool::testing::writeFile(path, bytes);
}

// A file that can't be opened reads as empty, with no failure recorded.
inline Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PNG in memory. `samples` holds one byte a sample (packed to
// `bitDepth`); `palette` holds 8-bit triples for palette images.
inline Bytes pngBytes(int width, int height, int colourType, int bitDepth, const Bytes& samples,
                      const Bytes& palette = {}, bool interlaced = false) {
    // Filled by position, so it depends on the field order of PngLayout. The `true` is
    // onePerSample.
    PngLayout layout{width, height, colourType, bitDepth, interlaced, samples, true, {}, {}};
    // An incomplete triple at the end of `palette` is dropped.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        for (std::size_t i = 0; i + 2 < palette.size(); i += 3)
            layout.palette.push_back({palette[i], palette[i + 1], palette[i + 2]});
    Bytes out = makePng(layout);
    // makePng() reports a libpng error as an empty result; the test is marked failed but goes on
    // with the empty bytes.
    if (out.empty())
        ADD_FAILURE() << "libpng failed to write a fixture";
    return out;
}

// An 8-bit palette PNG of the picture, levels 0-63 written as 0-255.
inline Bytes pngOf(const Picture& p) {
    Bytes palette(768);
    for (std::size_t i = 0; i < 768; ++i)
        palette[i] = cinaro::expandDacLevel(p.palette[i]);
    return pngBytes(320, 200, PNG_COLOR_TYPE_PALETTE, 8, p.pixels, palette);
}

using flitool::testing::flitool;
using flitool::testing::ToolRun;

// Single quotes keep a path with spaces as one argument of the shell command line. Nothing is
// escaped, so the path must hold no single quote itself.
inline std::string quoted(const std::filesystem::path& p) {
    std::string out = "'";
    out += p.string();
    out += '\'';
    return out;
}

}  // namespace flitool::testing

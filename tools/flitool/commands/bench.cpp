#include <chrono>
#include <cstdio>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/fli/fli_file.h"

namespace flitool {

const char* const kBenchHelp =
    "Reads FILE into memory and decodes all its frames, the ring frame\n"
    "included, N times over as the player does (palette changes go to a\n"
    "listener that discards them; there is no wait for a retrace). Prints\n"
    "one line: the frames decoded, the time taken, frames per second and\n"
    "microseconds per frame. FILE '-' is standard input.\n"
    "\n"
    "  --loops N   passes over the frames (1 to 1000000000, default 100)\n"
    "\n"
    "Exit status: 0 when the frames were decoded; 1 when FILE cannot be read\n"
    "or stops the player; 2 on bad arguments.\n";

namespace {

// Takes every palette change and forgets it, so that the measurement is the
// decoder's work alone.
class SilentPalette final : public cinaro::PaletteSink {
  public:
    void colours(std::uint32_t firstEntry, std::span<const std::uint8_t> levels) override {
        seen_ ^= firstEntry ^ static_cast<std::uint32_t>(levels.size());
    }

  private:
    std::uint32_t seen_ = 0;
};

}  // namespace

int runBench(const Args& args) {
    constexpr const char* kCommand = "flitool bench";
    const auto line = parseCommandLine(args, kCommand);
    if (!line)
        return kExitBadArguments;
    const auto loops = countOption(*line, "--loops", 1, 1000000000, 100, kCommand);
    if (!loops)
        return kExitBadArguments;
    const std::string* pathOperand = oneOperand(*line, "FILE", kCommand);
    if (!pathOperand)
        return kExitBadArguments;
    const std::string& path = *pathOperand;
    if (isFlcFamilyFile(path))
        return benchFlc(path, *loops);
    const auto loaded = loadFli(path, kCommand);
    if (!loaded)
        return kExitUnusable;
    const FliScan& scan = loaded->scan;
    if (scan.stop) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), scan.stop->c_str());
        return kExitUnusable;
    }

    cinaro::ScreenBuffers decoded;
    SilentPalette dac;

    const auto start = std::chrono::steady_clock::now();
    for (long loop = 0; loop < *loops; ++loop)
        for (const StoredFrame& frame : scan.frames)
            cinaro::decodeFrame(decoded.screen, frame.bytes, &dac);
    const auto stop = std::chrono::steady_clock::now();

    const double seconds = std::chrono::duration<double>(stop - start).count();
    const double frames = static_cast<double>(scan.frames.size()) * static_cast<double>(*loops);
    const double fps = seconds > 0 ? frames / seconds : 0;
    const double us = frames > 0 ? seconds * 1e6 / frames : 0;
    std::printf("%s: %s x %s = %.0f frame%s in %.3f s: %.0f frames/s, %.2f us/frame\n",
                path.c_str(), countOf(scan.frames.size(), "frame").c_str(),
                countOf(static_cast<std::size_t>(*loops), "loop").c_str(), frames,
                frames == 1 ? "" : "s", seconds, fps, us);
    return kExitOk;
}

}  // namespace flitool

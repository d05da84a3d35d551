#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/flc.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/fli/fli_file.h"

namespace flitool {

const char* const kBenchHelp =
    "Reads FILE into memory and decodes all its frames, the ring frame\n"
    "included, N times over as the player does (palette changes go to a\n"
    "listener that discards them; there is no wait for a retrace). Prints\n"
    "one line: the frames decoded, the time taken, frames per second and\n"
    "microseconds per frame. A large file is walked by the first pass, each\n"
    "frame as it is decoded, as the player reads it; the time includes that\n"
    "walk. FILE '-' is standard input.\n"
    "\n"
    "  --loops N   passes over the frames (1 to 1000000000, default 100)\n"
    "\n"
    "Exit status: 0 when the frames were decoded; 1 when FILE cannot be read\n"
    "or stops the player; 2 on bad arguments.\n";

namespace {

constexpr const char* kCommand = "flitool bench";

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

// Says why the walk of FILE stopped, if it did: the player would stop there.
bool stopped(const std::optional<std::string>& stop, const std::string& path) {
    if (!stop)
        return false;
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), stop->c_str());
    return true;
}

// One pass over the frames of `file` (a LoadedFli or a LoadedFlc), each
// handed to `decode`. The first pass over a file whose walk was left to
// bench walks it, frame by frame as the player reads it, so that its pages
// are brought in once. False when the file's mapping met its new end.
template <class Loaded, class Decode>
bool decodePass(Loaded& file, bool first, const Decode& decode) {
    if (first && file.walk) {
        while (file.walk->step()) {
            decode(file.walk->scan().frames.back().bytes);
            if (file.bytes.faulted())
                return false;
        }
        return true;
    }
    for (const StoredFrame& frame : file.scan.frames) {
        decode(frame.bytes);
        if (file.bytes.faulted())
            return false;
    }
    return true;
}

// "FILE: 3 frames x 100 loops = 300 frames in 0.010 s: ..." on standard output.
void printTiming(const std::string& path, std::size_t stored, long loops, double seconds) {
    const double frames = static_cast<double>(stored) * static_cast<double>(loops);
    const double fps = seconds > 0 ? frames / seconds : 0;
    const double us = frames > 0 ? seconds * 1e6 / frames : 0;
    std::printf("%s: %s x %s = %.0f frame%s in %.3f s: %.0f frames/s, %.2f us/frame\n",
                path.c_str(), countOf(stored, "frame").c_str(),
                countOf(static_cast<std::size_t>(loops), "loop").c_str(), frames,
                frames == 1 ? "" : "s", seconds, fps, us);
}

}  // namespace

int runBench(const Args& args) {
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

    // One pass decodes every stored frame, the ring frame included, into
    // a picture of the file's own kind.
    std::unique_ptr<LoadedFli> fli;
    std::unique_ptr<LoadedFlc> flc;
    cinaro::ScreenBuffers decoded;
    SilentPalette dac;
    std::optional<cinaro::FlcPicture> picture;
    // Passes over the frames, the first (true) walking a mapped file.
    std::function<bool(bool)> pass;
    // After the first pass: the walk ended, and whether the file is still
    // of use, said when it is not.
    std::function<bool()> walked;
    if (isFlcFamilyFile(path)) {
        flc = loadFlc(path, kCommand, /*walkLater=*/true);
        if (!flc)
            return kExitUnusable;
        if (stopped(flc->scan.stop, path))
            return kExitUnusable;
        std::string error;
        picture = cinaro::makeFlcPicture(flc->scan.header.width, flc->scan.header.height, error);
        pass = [&](bool first) {
            return decodePass(*flc, first, [&](std::span<const std::uint8_t> frame) {
                cinaro::decodeFlcFrame(*picture, frame);
            });
        };
        walked = [&] { return finishWalk(*flc, path, kCommand) && !stopped(flc->scan.stop, path); };
    } else {
        fli = loadFli(path, kCommand, /*walkLater=*/true);
        if (!fli)
            return kExitUnusable;
        if (stopped(fli->scan.stop, path))
            return kExitUnusable;
        pass = [&](bool first) {
            return decodePass(*fli, first, [&](std::span<const std::uint8_t> frame) {
                cinaro::decodeFrame(decoded.screen, frame, &dac);
            });
        };
        walked = [&] {
            std::string error;
            if (!finishWalk(*fli, error)) {
                std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), error.c_str());
                return false;
            }
            return !stopped(fli->scan.stop, path);
        };
    }

    const auto start = std::chrono::steady_clock::now();
    for (long loop = 0; loop < *loops; ++loop) {
        if (!pass(loop == 0)) {
            std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), kChangedWhileRead);
            return kExitUnusable;
        }
        if (loop == 0 && !walked())
            return kExitUnusable;
    }
    const auto stop = std::chrono::steady_clock::now();
    if ((fli && fli->bytes.shortened()) || (flc && flc->bytes.shortened())) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), kChangedWhileRead);
        return kExitUnusable;
    }
    const std::size_t stored = fli ? fli->scan.frames.size() : flc->scan.frames.size();
    printTiming(path, stored, *loops, std::chrono::duration<double>(stop - start).count());
    return kExitOk;
}

}  // namespace flitool

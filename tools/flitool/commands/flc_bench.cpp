/*
 * Measures how fast a FLC's stored frames decode and prints frames per second and microseconds per
 * frame. Loading, scanning and making the picture happen before the clock starts, so only decoding
 * is timed. A file whose scan stopped is refused.
 */
#include <chrono>
#include <cstdio>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/containers/fli/flc_file.h"

namespace flitool {

int benchFlc(const std::string& path, long loops) {
    const auto loaded = loadFlc(path, "flitool bench");
    if (!loaded)
        return kExitUnusable;
    const cinaro::FlcScan& scan = loaded->scan;
    if (scan.stop) {
        std::fprintf(stderr, "flitool bench: %s: %s\n", path.c_str(), scan.stop->c_str());
        return kExitUnusable;
    }
    std::string error;
    auto picture = cinaro::makeFlcPicture(scan.header.width, scan.header.height, error);

    const auto start = std::chrono::steady_clock::now();
    // One picture serves all loops and is not reset, so each later pass starts from the last
    // picture of the pass before.
    for (long loop = 0; loop < loops; ++loop)
        for (const cinaro::StoredFrame& frame : scan.frames)
            cinaro::decodeFlcFrame(*picture, frame.bytes);
    const auto stop = std::chrono::steady_clock::now();

    const double seconds = std::chrono::duration<double>(stop - start).count();
    const double frames = static_cast<double>(scan.frames.size()) * static_cast<double>(loops);
    // The guards avoid dividing by zero when the clock shows no time or nothing was decoded. For
    // example, 100 frames in 5 loops are 500 frames; in 0.25 s that gives 2000 frames/s and 500
    // us/frame.
    const double fps = seconds > 0 ? frames / seconds : 0;
    const double us = frames > 0 ? seconds * 1e6 / frames : 0;
    std::printf("%s: %s x %s = %.0f frame%s in %.3f s: %.0f frames/s, %.2f us/frame\n",
                path.c_str(), countOf(scan.frames.size(), "frame").c_str(),
                countOf(static_cast<std::size_t>(loops), "loop").c_str(), frames,
                frames == 1 ? "" : "s", seconds, fps, us);
    return kExitOk;
}

}  // namespace flitool

// Frame pacing of the real SDL back end: plays a file of N frames at speed
// s through the player and records when each picture reached the window.
//
//   cinaro_pacing_bench [frames] [speed] [lines|full]   (needs a display)
//
// "lines" frames change two lines of the picture, "full" frames all of it.
//
// Prints the total time against the ideal N * s / 70.344 s, how late each
// present came after the virtual retrace it belongs to, and how far each
// interval between two presents is from the interval between their retraces.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cinaro/fli/byte_writer.h"
#include "cinaro/fli/fli.h"
#include "cinaro/pc/posix/posix_files.h"
#include "cinaro/pc/posix/posix_process.h"
#include "cinaro/pc/posix/steady_clock.h"
#include "cinaro/pc/posix/stop_signals.h"
#include "cinaro/pc/sdl/sdl_machine.h"
#include "cinaro/player.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame whose FLI_LC chunk writes the frame's number into pixels 0 and 1
// and a run of 100 pixels into a line further down.
Bytes frame(int number, bool full) {
    Bytes f;
    cinaro::ByteWriter w(f);
    w.u32(0).u16(cinaro::kFrameMagic).u16(full ? 2 : 1).zeros(8);
    if (full) {
        // FLI_COPY of a whole picture that differs from frame to frame.
        w.u32(6 + 64000).u16(cinaro::FLI_COPY);
        for (int i = 0; i < 64000; ++i)
            w.u8(static_cast<std::uint8_t>((i / 320 + i % 320 + number * 7) & 0xFF));
    }
    const std::size_t chunk = w.size();
    w.u32(0)
        .u16(cinaro::FLI_LC)
        .u16(0)  // lines skipped
        .u16(2)  // lines
        .u8(1)   // line 0: one packet
        .u8(0)   // skip 0
        .u8(2)   // two literal bytes
        .u16(static_cast<std::uint16_t>(number))
        .u8(1)  // line 1: one packet
        .u8(0)
        .u8(static_cast<std::uint8_t>(-100))  // a run of 100 pixels
        .u8(static_cast<std::uint8_t>(number % 200 + 20))
        .u8(0);  // even chunk size
    w.patchU32(chunk, static_cast<std::uint32_t>(w.size() - chunk));
    w.patchU32(0, static_cast<std::uint32_t>(w.size()));
    return f;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto last = static_cast<double>(v.size() - 1);
    return v[static_cast<std::size_t>(std::min(last, std::floor(p * last)))];
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int speed = argc > 2 ? std::atoi(argv[2]) : 5;
    const bool full = argc > 3 && std::string(argv[3]) == "full";

    // frames + 1 frames in the file: the last pass plays frames 2 to N + 1.
    Bytes file;
    cinaro::ByteWriter w(file);
    w.zeros(4)
        .u16(cinaro::kFliMagic)
        .u16(static_cast<std::uint16_t>(frames + 1))
        .zeros(8)
        .u16(static_cast<std::uint16_t>(speed))
        .zeros(110);
    for (int k = 0; k <= frames + 1; ++k)
        w.bytes(frame(k + 1, full));
    char path[] = "/tmp/cinaro-pacing-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        std::perror("fixture");
        return 1;
    }
    close(fd);

    cinaro::StopSignals stops;
    cinaro::SteadyClock clock;
    cinaro::PosixFileSystem files;
    cinaro::PosixProcess process(stops);
    cinaro::SdlMachine sdl(clock, stops);
    struct Present {
        int frame;
        std::int64_t retraceNs, shownNs;
    };
    std::vector<Present> presents;
    presents.reserve(static_cast<std::size_t>(frames) + 16);
    sdl.presentObserver = [&](std::int64_t retraceNs, std::int64_t shownNs) {
        auto pixels = sdl.videoMemory();
        presents.push_back({pixels[0] | (pixels[1] << 8), retraceNs, shownNs});
    };
    cinaro::Machine machine{sdl, sdl, sdl, sdl, clock, files, process};
    cinaro::Player player(machine);
    if (!player.startGraphics()) {
        unlink(path);
        return 1;
    }
    cinaro::FliFile fli;
    // The window's first present (the black picture) comes before frame 1.
    if (player.openFli(path, fli)) {
        player.playFli(path, fli, 1);
        player.closeFli(fli);
    }
    // The last frame goes to the window.
    sdl.present();
    player.endGraphics();
    unlink(path);

    // Frames 2 to N + 1: the ones paced on the ticks.
    std::vector<Present> shown;
    for (const Present& p : presents) {
        if (p.frame >= 2) {
            shown.push_back(p);
        }
    }
    std::vector<double> lateMs;
    for (const Present& p : shown) {
        lateMs.push_back(static_cast<double>(p.shownNs - p.retraceNs) / 1e6);
    }
    const double tickS = 16962.0 / 1193182.0;
    double total = static_cast<double>(shown.back().shownNs - shown.front().shownNs) / 1e9;
    double ideal = (static_cast<double>(shown.size()) - 1) * speed * tickS;
    std::vector<double> gapMs;
    // How far each interval between two pictures on screen is from the
    // interval between their retraces.
    std::vector<double> intervalErrorMs;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const std::int64_t retraces = shown[i].retraceNs - shown[i - 1].retraceNs;
        const std::int64_t onScreen = shown[i].shownNs - shown[i - 1].shownNs;
        gapMs.push_back(static_cast<double>(retraces) / 1e6);
        intervalErrorMs.push_back(std::fabs(static_cast<double>(onScreen - retraces)) / 1e6);
    }
    if (std::getenv("PACING_GAPS")) {
        for (double g : gapMs)
            std::printf("%.0f ", g / 14.268);
        std::printf("\n");
    }
    std::printf("frames shown      %zu at speed %d (ideal %.3f frames/s)\n", shown.size(), speed,
                1.0 / (speed * tickS));
    std::printf("total             %.4f s, ideal %.4f s, error %+.3f %%\n", total, ideal,
                (total / ideal - 1) * 100);
    std::printf("frame interval    min %.3f ms, median %.3f ms, max %.3f ms\n",
                percentile(gapMs, 0), percentile(gapMs, 0.5), percentile(gapMs, 1.0));
    std::printf("picture on screen after its retrace: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentile(lateMs, 0.5), percentile(lateMs, 0.99), percentile(lateMs, 1.0));
    std::printf("interval error against its retraces: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentile(intervalErrorMs, 0.5), percentile(intervalErrorMs, 0.99),
                percentile(intervalErrorMs, 1.0));
    return 0;
}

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

#include "cinaro/pc/posix/posix_files.h"
#include "cinaro/pc/posix/posix_process.h"
#include "cinaro/pc/posix/steady_clock.h"
#include "cinaro/pc/posix/stop_signals.h"
#include "cinaro/pc/sdl/sdl_machine.h"
#include "cinaro/player.h"

namespace {

void put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A frame whose FLI_LC chunk writes the frame's number into pixels 0 and 1
// and a run of 100 pixels into a line further down.
std::string frame(int number, bool full) {
    std::string payload(4, '\0');
    put16(payload, 0, 0);
    put16(payload, 2, 2);
    payload += '\x01';  // line 0: one packet
    payload += '\x00';  // skip 0
    payload += '\x02';  // two literal bytes
    payload += static_cast<char>(number & 0xFF);
    payload += static_cast<char>((number >> 8) & 0xFF);
    payload += '\x01';  // line 1: one packet
    payload += '\x00';
    payload += static_cast<char>(-100);  // a run of 100 pixels
    payload += static_cast<char>(number % 200 + 20);
    payload += '\x00';  // even chunk size
    std::string chunk(6, '\0');
    chunk += payload;
    put32(chunk, 0, static_cast<std::uint32_t>(chunk.size()));
    put16(chunk, 4, 12);
    std::string f(16, '\0');
    if (full) {
        // FLI_COPY of a whole picture that differs from frame to frame.
        std::string copy(6, '\0');
        for (int i = 0; i < 64000; ++i) {
            copy += static_cast<char>((i / 320 + i % 320 + number * 7) & 0xFF);
        }
        put32(copy, 0, static_cast<std::uint32_t>(copy.size()));
        put16(copy, 4, 16);
        f += copy;
    }
    f += chunk;
    put32(f, 0, static_cast<std::uint32_t>(f.size()));
    put16(f, 4, 0xF1FA);
    put16(f, 6, full ? 2 : 1);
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
    std::string file(128, '\0');
    put16(file, 4, 0xAF11);
    put16(file, 6, static_cast<unsigned>(frames + 1));
    put16(file, 16, static_cast<unsigned>(speed));
    for (int k = 0; k <= frames + 1; ++k) {
        file += frame(k + 1, full);
    }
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

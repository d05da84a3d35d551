/*
 * Turns an FLI file into numbered PNGs, or hands the work to another exporter. The arguments are
 * checked in full before an input is opened; then FLC family files go to their own exporters and
 * --gif to the GIF one. What remains is the PNG path: the file is loaded and scanned, and its
 * frames are decoded in turn into one shared screen and palette, which are written out after each
 * frame.
 */
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/startup_palette.h"
#include "tools/flitool/commands.h"
#include "tools/flitool/flc_commands.h"
#include "tools/flitool/flc_file.h"
#include "tools/flitool/fli_args.h"
#include "tools/flitool/fli_file.h"
#include "tools/flitool/png_write.h"

namespace flitool {

namespace {

constexpr const char* kExportUsage =
    "usage: flitool export FILE DIR [--scale N]\n"
    "       flitool export FILE --gif OUT.gif [--scale N]\n"
    "\n"
    "Decodes every frame stored in FILE, in order and the ring frame included,\n"
    "and writes DIR/frame-0001.png, DIR/frame-0002.png, ...: 8-bit indexed PNGs\n"
    "of 320x200 whose palette holds all 256 entries of the player's palette at\n"
    "that frame, levels 0-63 scaled to 0-255. DIR is created if missing.\n"
    "\n"
    "With --gif, writes one pass of the animation as a looping GIF instead.\n"
    "\n"
    "  --scale N   enlarge each picture N times (1 to 16, default 1)\n"
    "\n"
    "Exit status: 0 when every frame was written, 1 when the file stops the\n"
    "player part way (the frames before are still written), 2 on bad arguments\n"
    "or when FILE cannot be read or a PNG cannot be written.\n";

// At 16 a 320x200 picture becomes 5120x3200. The usage text spells this limit out by hand, so
// change both together.
constexpr int kMaxScale = 16;

}  // namespace

int runExport(const Args& args) {
    if (wantsHelp(args)) {
        std::fputs(kExportUsage, stdout);
        return 0;
    }
    std::vector<std::string> positional;
    std::string gifPath;
    bool gif = false;
    int scale = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--scale" || a == "--gif") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "flitool export: %s needs a value\n\n%s", a.c_str(),
                             kExportUsage);
                return 2;
            }
            // The next argument is the value whatever it looks like, so a GIF name may start with
            // a dash. When an option is repeated, the last value wins.
            const std::string& v = args[++i];
            if (a == "--gif") {
                gif = true;
                gifPath = v;
                continue;
            }
            const auto n = parseCount(v, 1, kMaxScale);
            if (!n) {
                std::fprintf(
                    stderr, "flitool export: --scale takes a whole number from 1 to %d, not '%s'\n",
                    kMaxScale, v.c_str());
                return 2;
            }
            scale = static_cast<int>(*n);
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "flitool export: unknown option '%s'\n\n%s", a.c_str(),
                         kExportUsage);
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    // With --gif the output is the option's value, so FILE stands alone; otherwise DIR is needed
    // too. Reading positional[1] below relies on this check.
    if (positional.size() != (gif ? 1u : 2u)) {
        std::fputs(kExportUsage, stderr);
        return 2;
    }
    const std::string& fliPath = positional[0];
    if (isFlcFamilyFile(fliPath))
        return gif ? exportFlcGif(fliPath, gifPath, scale)
                   : exportFlcPngs(fliPath, positional[1], scale);
    if (gif)
        return exportGif(fliPath, gifPath, scale);

    const std::filesystem::path dir = positional[1];
    // Loading comes before the directory is made, so a FILE that cannot be loaded leaves no new
    // DIR behind.
    const auto loaded = loadFli(fliPath, "flitool export");
    if (!loaded)
        return 2;
    const FliScan& scan = loaded->scan;
    std::string error;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // For a directory that already exists create_directories returns false but leaves ec clear, so
    // ec is what tells a failure.
    if (ec) {
        std::fprintf(stderr, "flitool export: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 2;
    }

    // Entries that no FLI_COLOR chunk has set show the mode's start-up colours,
    // as in the player.
    cinaro::ScreenBuffers decoded;
    decoded.palette.assign(cinaro::startupPalette().begin(), cinaro::startupPalette().end());
    // An FLI frame may store only what changed since the one before, so the buffers carry over and
    // no frame may be skipped or reordered.
    for (const StoredFrame& frame : scan.frames) {
        cinaro::decodeFrame(decoded.screen, frame.bytes, nullptr);
        // Frame 7 gives frame-0007.png, and numbers past 9999 just widen the name. Even an
        // 11-character int needs only 22 bytes, terminator included.
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", frame.number);
        const std::filesystem::path out = dir / name;
        if (!writeIndexedPng(out.string(), decoded.pixels, cinaro::kScreenWidth,
                             cinaro::kScreenHeight, decoded.palette, scale, error)) {
            std::fprintf(stderr, "flitool export: %s: %s\n", out.c_str(), error.c_str());
            return 2;
        }
    }
    // The pictures before the stop are already on disk, hence status 1 and not 2.
    if (scan.stop) {
        std::fprintf(stderr, "flitool export: %s: %s; wrote the %zu frames before it\n",
                     fliPath.c_str(), scan.stop->c_str(), scan.frames.size());
        return 1;
    }
    return 0;
}

}  // namespace flitool

/*
 * Runs the 'make' command: reads the options, settles the output format, turns the input pictures
 * into frames and writes the finished file. For FLC output the work passes to makeFlc as soon as
 * the options are checked. For FLI output one encoder gathers the frames of all inputs in order,
 * whether from PNGs or from a single GIF, and its result is written only after the last input is
 * accepted. An input that fails therefore ends the run before the output path is touched.
 */
#include <cstdio>
#include <optional>

#include "tools/flitool/commands.h"
#include "tools/flitool/encoder.h"
#include "tools/flitool/flc_commands.h"
#include "tools/flitool/fli_args.h"
#include "tools/flitool/fli_file.h"
#include "tools/flitool/gif_file.h"
#include "tools/flitool/gif_timing.h"
#include "tools/flitool/image_input.h"
#include "tools/flitool/output_file.h"

namespace flitool {

namespace {

constexpr const char* kMakeUsage =
    "usage: flitool make -o OUT [--speed TICKS | --delay-ms MS] [--format fli|flc] INPUT...\n"
    "\n"
    "Makes a FLI file from 320x200 pictures: PNGs, one a frame in the order\n"
    "given, or the frames of one animated GIF as a viewer shows them.\n"
    "Palette and grey PNGs keep their indices; other PNGs may hold at most\n"
    "256 colours. Palette levels are cut from 0-255 to 0-63.\n"
    "\n"
    "  -o OUT.fli      the file to write; it appears whole or not at all\n"
    "  --speed TICKS   delay from frame to frame in ticks of 1/70 s, 0 to 32767;\n"
    "                  default 5, for a GIF the mean delay of its frames (FLI only)\n"
    "  --delay-ms MS   delay from frame to frame in milliseconds, 1 to 1000000;\n"
    "                  a FLI takes the nearest whole number of ticks (at least 1);\n"
    "                  a FLC's default is 70, for a GIF the mean delay of its frames\n"
    "  --format F      fli or flc; by default flc when OUT ends in .flc, else fli.\n"
    "                  A FLC takes pictures of any one size up to 8192x8192 and\n"
    "                  keeps 8-bit palette levels\n"
    "\n"
    "Exit status: 0 when the file was written, 1 when an input cannot be used\n"
    "or the file cannot be written, 2 on bad arguments.\n";

// In ticks. Used only when no delay option is given and the input is not a GIF.
constexpr int kDefaultSpeed = 5;

// Returns the exit status, so that a caller can report and leave in one statement.
int inputFailed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "flitool make: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

int tooManyFrames(const std::string& path) {
    return inputFailed(path, "makes more than " + std::to_string(kMaxFrames) + " frames");
}

}  // namespace

// Arguments are checked in full before an input is opened. Bad arguments return 2; an unusable
// input or a failed write returns 1.
int runMake(const Args& args) {
    if (wantsHelp(args)) {
        std::fputs(kMakeUsage, stdout);
        return 0;
    }
    std::string outPath;
    std::optional<long> speed;
    std::optional<long> delayMs;
    std::string outFormat;
    std::vector<std::string> inputs;
    bool optionsDone = false;
    // Options and inputs may be mixed in any order, so checks that involve more than one of them
    // wait until the loop is done. A repeated option replaces its earlier value: '--speed 5
    // --speed 7' leaves 7.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsDone && (a == "-o" || a == "--output" || a == "--speed" || a == "--delay-ms" ||
                             a == "--format")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "flitool make: %s needs a value\n\n%s", a.c_str(), kMakeUsage);
                return 2;
            }
            // Stepping `i` here keeps the value from being read again as an argument. The value is
            // taken as it stands, even if it starts with a dash.
            const std::string& v = args[++i];
            if (a == "--delay-ms") {
                delayMs = parseCount(v, 1, 1000000);
                if (!delayMs) {
                    std::fprintf(stderr,
                                 "flitool make: --delay-ms takes a whole number from 1 to 1000000, "
                                 "not '%s'\n",
                                 v.c_str());
                    return 2;
                }
            } else if (a == "--format") {
                if (v != "fli" && v != "flc") {
                    std::fprintf(stderr, "flitool make: --format takes fli or flc, not '%s'\n",
                                 v.c_str());
                    return 2;
                }
                outFormat = v;
            } else if (a == "--speed") {
                // 32767 is the largest std::int16_t, the type the speed is cast to for the
                // encoder.
                speed = parseCount(v, 0, 32767);
                if (!speed) {
                    std::fprintf(stderr, "flitool make: --speed takes a whole number from 0 to 32767, not '%s'\n",
                                 v.c_str());
                    return 2;
                }
            } else {
                outPath = v;
            }
        } else if (!optionsDone && a == "--") {
            // From here on arguments are inputs even with a leading dash, which is how a file
            // named '-a.png' can be given.
            optionsDone = true;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            // A lone '-' does not get here: it fails the size test and is kept as an input name.
            std::fprintf(stderr, "flitool make: unknown option '%s'\n\n%s", a.c_str(), kMakeUsage);
            return 2;
        } else {
            inputs.push_back(a);
        }
    }
    if (outPath.empty() || inputs.empty()) {
        std::fputs(outPath.empty() ? "flitool make: -o OUT.fli is missing\n\n" : "flitool make: no input pictures\n\n",
                   stderr);
        std::fputs(kMakeUsage, stderr);
        return 2;
    }

    // Both options end up in the one speed value, so neither could be honoured without dropping
    // the other.
    if (speed && delayMs) {
        std::fprintf(stderr, "flitool make: --speed and --delay-ms cannot both be given\n");
        return 2;
    }
    // An explicit --format wins over the extension: '-o x.flc --format fli' makes a FLI.
    if (outFormat.empty())
        outFormat = hasFlcExtension(outPath) ? "flc" : "fli";
    if (outFormat == "flc") {
        if (speed) {
            std::fprintf(stderr,
                         "flitool make: --speed counts FLI's ticks; a FLC takes --delay-ms\n");
            return 2;
        }
        // `delayMs` is passed on even when empty, which tells makeFlc that no delay was asked for.
        return makeFlc(outPath, inputs, delayMs);
    }
    // `speed` is still empty here, as giving both options was refused above. Once set, it also
    // overrides a GIF's own delays.
    if (delayMs)
        speed = msToTicks(*delayMs);

    // Declared outside the loop because the frames of all the PNGs go into one file: the encoder
    // and the indexer are shared from one picture to the next.
    FliEncoder encoder;
    ColourIndexer indexer;
    Picture picture;
    long gifSpeed = kDefaultSpeed;
    for (const std::string& path : inputs) {
        std::string error;
        const std::optional<std::vector<std::uint8_t>> bytes = readWholeFile(path, error);
        if (!bytes) return inputFailed(path, "cannot be read: " + error);
        // The kind is judged from the file's bytes; its name plays no part.
        const ImageFormat format = sniffImageFormat(*bytes);
        if (format == ImageFormat::Unknown) return inputFailed(path, "is neither a PNG nor a GIF picture");
        if (format == ImageFormat::Gif) {
            // Refused wherever the GIF stands in the list. With 'a.png b.gif' the first picture is
            // already encoded when the second is refused, but nothing has been written.
            if (inputs.size() > 1) return inputFailed(path, "a GIF must be the only input");
            GifFile gif;
            if (!parseGif(*bytes, gif, error)) return inputFailed(path, "is not a readable GIF (" + error + ")");
            std::vector<std::uint16_t> delays;
            // The callback returns nothing, so it cannot stop composeGif when the encoder refuses
            // a frame. The flag keeps that refusal until the call returns. A composing error is
            // reported ahead of it.
            bool full = false;
            const bool composed = composeGif(
                gif,
                [&](const Picture& frame, std::uint16_t delayCs) {
                    if (!encoder.addFrame(frame)) full = true;
                    delays.push_back(delayCs);
                },
                error);
            if (!composed) return inputFailed(path, error);
            if (full) return tooManyFrames(path);
            gifSpeed = gifDelayTicks(delays);
            continue;
        }
        if (!readPng(*bytes, indexer, picture, error)) return inputFailed(path, error);
        if (!encoder.addFrame(picture)) return tooManyFrames(path);
    }

    // Tests whether a speed was given, not its value, so '--speed 0' is kept as 0. Without an
    // option a GIF gives its own speed and PNGs get kDefaultSpeed.
    const long ticks = speed ? *speed : gifSpeed;
    const std::vector<std::uint8_t> file = encoder.finish(static_cast<std::int16_t>(ticks));
    std::string error;
    if (!writeFileAtomically(outPath, file, error)) {
        std::fprintf(stderr, "flitool make: %s: cannot be written: %s\n", outPath.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s: %zu frames at speed %ld, %zu bytes\n", outPath.c_str(), encoder.frameCount(), ticks,
                file.size());
    return 0;
}

}  // namespace flitool

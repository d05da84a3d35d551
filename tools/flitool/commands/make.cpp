/*
 * Checks the arguments of the make command and picks the path that builds the file. The output
 * format is settled first, from the option or the output's name, because the picture options and
 * the allowed delay options depend on it. The work then goes either to makeFromPictures, when the
 * options or the inputs call for it, or to the exact path, which keeps the pictures' colours and
 * itself turns to makeFromPictures when they do not fit in one palette.
 */
#include <cstdio>
#include <optional>

#include "cinaro/fli/timing.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/commands/made_file.h"
#include "tools/flitool/commands/make_pictures.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/export_formats.h"

namespace flitool {

const char* const kMakeHelp =
    "Makes a FLI file (320x200) or a FLC (pictures of any one size) from\n"
    "pictures: PNGs, JPEGs and GIFs, one frame a picture in the order given\n"
    "(an animated GIF gives all its frames), or '-', a stream of PNGs on\n"
    "standard input as a video tool writes them (with one palette for all\n"
    "frames, pictures of more than 256 MiB in all are read twice: the\n"
    "stream's PNGs are kept as they came in an unnamed file in $TMPDIR, else\n"
    "/tmp, which needs room for them).\n"
    "Pictures of 256 colours or fewer keep their exact colours (palette and\n"
    "grey PNGs keep their indices); others are quantized to 256 colours, for\n"
    "a FLI at the 6-bit levels it stores. Alpha is composed over the\n"
    "background.\n"
    "\n"
    "  -o, --output OUT  the file to write; it appears whole or not at all.\n"
    "                    '-' is standard output (a FLI unless --format flc);\n"
    "                    a terminal is refused\n"
    "  --speed TICKS     delay from frame to frame in ticks of 1/70 s, 0 to 32767;\n"
    "                    default 5, for a GIF the mean delay of its frames (FLI only)\n"
    "  --delay-ms MS     delay from frame to frame in milliseconds, 1 to 1000000;\n"
    "                    a FLI takes the nearest whole number of ticks, at least 1\n"
    "                    and at most 32767 (465808 ms; a longer delay takes that,\n"
    "                    with a warning);\n"
    "                    a FLC's default is 70, for a GIF the mean delay of its frames\n"
    "  --format F        fli or flc; by default flc when OUT ends in .flc, else fli.\n"
    "                    A FLC takes pictures of any one size up to 8192x8192 and\n"
    "                    keeps 8-bit palette levels\n"
    "  --fit WxH         scales every picture into WxH with an area filter, keeping\n"
    "                    its aspect, the rest filled with the background. A FLI\n"
    "                    fits pictures of another size into 320x200 by itself,\n"
    "                    shown at 4:3 (a 640x480 picture fills it); a FLC keeps\n"
    "                    the pictures' size unless --fit is given\n"
    "  --background COLOUR  #rrggbb under transparent pixels and around a fitted\n"
    "                    picture; default black\n"
    "  --palette P       one (the default: one palette for all frames, so that\n"
    "                    frames differ only where the picture does) or per-frame\n"
    "                    (for clips whose colours change)\n"
    "  --dither, --no-dither  Floyd-Steinberg dithering where pictures are\n"
    "                    quantized, or none (the default: dithering noise moves\n"
    "                    from frame to frame, which frame deltas pay for)\n"
    "\n"
    "Exit status: 0 when the file was written; 1 when an input cannot be used\n"
    "or the file cannot be written; 2 on bad arguments (an output that is the\n"
    "same file as an input).\n";

namespace {

constexpr const char* kCommand = "flitool make";

// The largest value that --speed takes, and the limit against which a converted --delay-ms is
// checked.
constexpr int kMaxSpeed = 32767;

}  // namespace

int runMake(const Args& args) {
    const auto line = parseCommandLine(args, kCommand);
    if (!line)
        return kExitBadArguments;
    // -1 stands for an option that was not given, since 0 is a speed of its own. An empty result
    // means a bad value and ends the command.
    auto speed = countOption(*line, "--speed", 0, kMaxSpeed, -1, kCommand);
    if (!speed)
        return kExitBadArguments;
    // Here 0 can stand for "not given", because the smallest delay allowed is 1.
    const auto delayMs = countOption(*line, "--delay-ms", 1, 1000000, 0, kCommand);
    if (!delayMs)
        return kExitBadArguments;
    std::string outFormat = line->has("--format") ? line->value("--format") : "";
    if (!outFormat.empty() && outFormat != "fli" && outFormat != "flc")
        return badArguments(kCommand, "--format takes fli or flc, not '" + outFormat + "'");
    const std::vector<std::string>& inputs = line->operands;
    if (!line->has("--output") || line->value("--output").empty())
        return badArguments(kCommand, "-o OUT is missing");
    if (inputs.empty())
        return badArguments(kCommand, "no input pictures");
    const std::string& outPath = line->value("--output");
    if (!takesBinaryOutput(outPath, kCommand))
        return kExitBadArguments;
    if (outputIsAnInput(outPath, inputs, kCommand))
        return kExitBadArguments;
    // This holds even when --format is given: "clip.gif" is refused with --format flc too. A name
    // without an extension passes, and the format then comes from the option or falls back to fli.
    if (const std::string ext = lowerExtension(outPath);
        !ext.empty() && ext != "fli" && ext != "flc")
        return badArguments(kCommand, "'" + outPath + "' is not a .fli or .flc name");
    // Both tests look for values really given, so --speed 0 together with --delay-ms 50 is refused
    // as well.
    if (*speed >= 0 && *delayMs > 0)
        return badArguments(kCommand, "--speed and --delay-ms cannot both be given");
    if (outFormat.empty())
        outFormat = hasFlcExtension(outPath) ? "flc" : "fli";
    // Filled only now because pictureOptions has to know whether the output is a FLC, which the
    // lines above have just settled.
    PictureMakeOptions pictureMake;
    if (!pictureOptions(*line, outFormat == "flc", pictureMake, kCommand))
        return kExitBadArguments;
    // Left unset without the option, so that the code which makes the file can take a GIF's mean
    // delay or the format's default.
    if (*delayMs > 0)
        pictureMake.delayMs = *delayMs;
    // Decided once for both formats: either the options ask for the picture path or the inputs
    // themselves need it.
    const bool viaPictures = picturesAsked(*line) || picturesNeeded(inputs, outFormat == "flc");
    if (outFormat == "flc") {
        // Has to come after the format is settled, as a FLC may be known only from the output's
        // name. Speed 0 counts as given here too.
        if (*speed >= 0)
            return badArguments(kCommand, "--speed counts FLI's ticks; a FLC takes --delay-ms");
        if (viaPictures)
            return makeFromPictures(outPath, inputs, pictureMake);
        return makeFlc(outPath, inputs, pictureMake.delayMs, kMaxFlcFileBytes, pictureMake);
    }
    if (*delayMs > 0) {
        // From here on `speed` holds a tick count whichever option gave it, so the FLI code below
        // needs only one test for a delay that was asked for.
        speed = msToTicks(*delayMs);
        // The nearest tick count is more than a FLI's speed field holds.
        if (2 * std::int64_t{*delayMs} * cinaro::kTimerInputHz >=
            (2 * std::int64_t{kMaxSpeed} + 1) * 1000 * cinaro::kTickDivisor)
            std::fprintf(stderr,
                         "%s: warning: --delay-ms %ld is longer than a FLI frame can wait; it "
                         "waits the longest, %d ticks (%ld ms)\n",
                         kCommand, *delayMs, kMaxSpeed, ticksToMs(kMaxSpeed));
    }

    // Each picture of a list is one frame: a list longer than a FLI holds is
    // refused from its count, before any picture is read.
    if (inputs.size() > maxFramesOf(false))
        return tooManyFrames(inputs[maxFramesOf(false)], false);

    // Stays unset when `speed` is still -1, that is when neither --speed nor --delay-ms was given.
    if (*speed >= 0)
        pictureMake.ticks = *speed;
    if (viaPictures)
        return makeFromPictures(outPath, inputs, pictureMake);

    // Without a delay option `speed` is -1 and an empty delay is passed; makeExact then uses the
    // GIF's mean delay, or 5 ticks for other pictures. `pictureMake` goes along although this is
    // the exact path, because makeExact hands it to makeFromPictures when a picture has too many
    // colours.
    return makeExact(outPath, inputs, false,
                     *speed >= 0 ? std::optional<long>(*speed) : std::nullopt, kMaxFlcFileBytes,
                     pictureMake);
}

}  // namespace flitool

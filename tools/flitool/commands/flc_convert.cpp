#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/decoder.h"
#include "cinaro/fli/timing.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/flc_encoder.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/files/input_file.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/palettes/dac_palette.h"
#include "tools/flitool/reports/flc_info.h"

namespace flitool {

const char* const kConvertHelp =
    "Converts between FLI and FLC, the format of OUT given by its extension\n"
    "(.fli or .flc). A FLC becomes a FLI only when it is 320x200 with 8 bits\n"
    "a pixel: its colour levels are cut from 0-255 to 0-63 and its speed in\n"
    "milliseconds goes to the nearest whole number of ticks of 1/70 s (at\n"
    "least 1). A FLI becomes a FLC with its levels widened to 0-255 and its\n"
    "ticks turned into milliseconds. What cannot be kept exactly (colours\n"
    "that are rounded, the speed before and after) is said on standard error.\n"
    "\n"
    "IN '-' is standard input, OUT '-' standard output (a terminal is\n"
    "refused). Such an OUT, or a pipe or a device such as /dev/fd/3, has no\n"
    "extension to go by: it takes the other format than IN's.\n"
    "\n"
    "  --format F  fli or flc, over OUT's extension; a name ending in the other\n"
    "              one is refused\n"
    "\n"
    "Exit status: 0 when OUT was written, 1 when IN cannot be used or OUT\n"
    "cannot be written, 2 on bad arguments.\n";

namespace {

double ticksInMs(long ticks) {
    return static_cast<double>(ticks) * 1000.0 * cinaro::kTickDivisor / cinaro::kTimerInputHz;
}

bool hasExtension(const std::string& path, const char* extension) {
    const std::string ext = extension;
    if (path.size() < ext.size())
        return false;
    return std::equal(
        ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

int flcToFli(const std::string& in, const std::string& out) {
    const auto loaded = loadFlc(in, "flitool convert");
    if (!loaded)
        return kExitUnusable;
    const cinaro::FlcScan& scan = loaded->scan;
    const cinaro::FlcHeader& h = scan.header;
    if (const auto refused = fliConversionRefusal(scan)) {
        std::fprintf(stderr, "flitool convert: %s: %s\n", in.c_str(), refused->c_str());
        return kExitUnusable;
    }
    std::string error;
    auto picture = cinaro::makeFlcPicture(h.width, h.height, error);
    FliEncoder encoder;
    Picture fli;
    std::set<std::uint32_t> rounded;
    for (std::size_t n = 0; n < scan.framesShown(); ++n) {
        cinaro::decodeFlcFrame(*picture, scan.frames[n].bytes);
        fli.pixels = picture->pixels;
        for (std::size_t i = 0; i < cinaro::kPaletteBytes; ++i) {
            fli.palette[i] = level8To6(picture->palette[i]);
            if (cinaro::expandDacLevel(fli.palette[i]) != picture->palette[i]) {
                const std::uint8_t* entry = picture->palette.data() + i / 3 * 3;
                rounded.insert((std::uint32_t{entry[0]} << 16) | (entry[1] << 8) | entry[2]);
            }
        }
        encoder.addFrame(fli);
    }
    const long ticks = msToTicks(static_cast<long>(std::min<std::uint32_t>(h.speedMs, 1000000)));
    const std::vector<std::uint8_t> file = encoder.finish(static_cast<std::int16_t>(ticks));
    if (!writeFileAtomically(out, file, error)) {
        std::fprintf(stderr, "flitool convert: %s: cannot be written: %s\n", out.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    if (!rounded.empty())
        std::fprintf(stderr,
                     "flitool convert: %s: %zu colour%s rounded to the 6-bit levels of FLI\n",
                     in.c_str(), rounded.size(), rounded.size() == 1 ? " was" : "s were");
    if (ticksInMs(ticks) != static_cast<double>(h.speedMs))
        std::fprintf(stderr, "flitool convert: speed %u ms became %ld ticks (%.2f ms)\n",
                     static_cast<unsigned>(h.speedMs), ticks, ticksInMs(ticks));
    printSummary(out + ": " + countOf(encoder.frameCount(), "frame") + " of 320x200 at speed " +
                 std::to_string(ticks) + ", " + std::to_string(file.size()) + " bytes");
    return kExitOk;
}

int fliToFlc(const std::string& in, const std::string& out) {
    const auto loaded = loadFli(in, "flitool convert");
    if (!loaded)
        return kExitUnusable;
    const FliScan& scan = loaded->scan;
    const int frames = scan.header->frameCount;
    if (frames < 1 || scan.frames.size() < static_cast<std::size_t>(frames)) {
        std::fprintf(stderr, "flitool convert: %s: %s\n", in.c_str(),
                     scan.stop ? scan.stop->c_str() : "holds no frame");
        return kExitUnusable;
    }
    std::string error;
    cinaro::FlcPicture picture =
        *cinaro::makeFlcPicture(cinaro::kScreenWidth, cinaro::kScreenHeight, error);
    FlcEncoder encoder(cinaro::kScreenWidth, cinaro::kScreenHeight);
    // The FLC takes the colours the player's window shows.
    cinaro::ScreenBuffers decoded;
    DacPalette dac;
    for (int n = 0; n < frames; ++n) {
        cinaro::decodeFrame(decoded.screen, scan.frames[static_cast<std::size_t>(n)].bytes, &dac);
        picture.pixels = decoded.pixels;
        std::transform(dac.levels().begin(), dac.levels().end(), picture.palette.begin(),
                       cinaro::expandDacLevel);
        encoder.addFrame(picture);
    }
    const long ticks = std::max<long>(scan.header->speed, 0);
    const long ms = ticksToMs(ticks);
    const std::vector<std::uint8_t> file = encoder.finish(static_cast<std::uint32_t>(ms));
    if (!writeFileAtomically(out, file, error)) {
        std::fprintf(stderr, "flitool convert: %s: cannot be written: %s\n", out.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    if (ticksInMs(ticks) != static_cast<double>(ms))
        std::fprintf(stderr, "flitool convert: speed %ld ticks (%.2f ms) became %ld ms\n", ticks,
                     ticksInMs(ticks), ms);
    printSummary(out + ": " + countOf(encoder.frameCount(), "frame") + " of 320x200 at " +
                 std::to_string(ms) + " ms, " + std::to_string(file.size()) + " bytes");
    return kExitOk;
}

// The kind of file `path` holds by its magic, or nothing when it cannot be
// read, with `error` saying why.
enum class InputKind { Fli, Flc, Neither };
std::optional<InputKind> inputKind(const std::string& path, std::string& error) {
    InputFile file;
    std::vector<std::uint8_t> head;
    if (!file.open(path, error) || !file.readMore(head, 6, error))
        return std::nullopt;
    if (head.size() < 6)
        return InputKind::Neither;
    const std::uint16_t magic = cinaro::familyMagic(head);
    return magic == cinaro::kFliMagic        ? InputKind::Fli
           : cinaro::isFlcFamilyMagic(magic) ? InputKind::Flc
                                             : InputKind::Neither;
}

// "-", or a name of a pipe or a device such as /dev/stdout: no file whose
// name could say its format.
bool isStream(const std::string& path) {
    if (path == "-" || namesStandardOutput(path))
        return true;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool hasFlcExtension(const std::string& path) {
    return hasExtension(path, ".flc");
}

int runConvert(const Args& args) {
    constexpr const char* kCommand = "flitool convert";
    const auto line = parseCommandLine(args, kCommand);
    if (!line)
        return kExitBadArguments;
    const std::vector<std::string>& positional = line->operands;
    if (positional.size() != 2)
        return badArguments(kCommand, positional.size() < 2
                                          ? "IN and OUT are needed"
                                          : "extra operand '" + positional[2] + "'");
    const std::string& in = positional[0];
    const std::string& out = positional[1];
    std::optional<bool> askedFlc;
    if (line->has("--format")) {
        const std::string& format = line->value("--format");
        if (format != "fli" && format != "flc")
            return badArguments(kCommand, "--format takes fli or flc, not '" + format + "'");
        askedFlc = format == "flc";
    }
    if (!takesBinaryOutput(out, kCommand))
        return kExitBadArguments;
    if (inputAtOutput(out, {in})) {
        std::fprintf(stderr, "%s: %s is the same file as the input %s\n", kCommand, out.c_str(),
                     in.c_str());
        return kExitBadArguments;
    }
    std::optional<bool> namedFlc;
    if (hasExtension(out, ".flc"))
        namedFlc = true;
    else if (hasExtension(out, ".fli"))
        namedFlc = false;
    else if (!askedFlc && !isStream(out))
        return badArguments(kCommand, out + ": the output's name must end in .fli or .flc");
    if (askedFlc && namedFlc && *askedFlc != *namedFlc)
        return badArguments(kCommand,
                            "'" + out + "' does not name a " + line->value("--format") + " output");
    std::string error;
    const auto kind = inputKind(in, error);
    if (!kind) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, in.c_str(), error.c_str());
        return kExitUnusable;
    }
    if (*kind == InputKind::Neither) {
        std::fprintf(stderr, "%s: %s: is neither a FLI nor a FLC file\n", kCommand, in.c_str());
        return kExitUnusable;
    }
    const bool fromFlc = *kind == InputKind::Flc;
    // A stream has no name to choose by: it takes the other format.
    const bool toFlc = askedFlc ? *askedFlc : namedFlc ? *namedFlc : !fromFlc;
    if (fromFlc == toFlc) {
        return badArguments(kCommand, in + " is already a " + (toFlc ? "FLC" : "FLI") +
                                          " file; nothing to convert");
    }
    return toFlc ? fliToFlc(in, out) : flcToFli(in, out);
}

}  // namespace flitool

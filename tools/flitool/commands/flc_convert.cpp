/*
 * Converts by decoding every shown frame and writing it anew in the other format. runConvert
 * settles the arguments, learns IN's kind from its magic and picks the direction; convert then
 * pulls frames from a FrameSource, changes their palette levels and delay, and passes them to a
 * writer. The flag toFlc steers each choice along that way. Losses in colour or speed are reported
 * only after the writer has finished, so a failed run does not mention them.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/timing.h"
#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/commands/flc_commands.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/files/input_file.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/fli_writers.h"
#include "tools/flitool/formats/frame_source.h"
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

constexpr const char* kCommand = "flitool convert";

// The unrounded length, which convert compares with the whole milliseconds to see whether the
// speed changed. The conversion to double comes first, so no step is an integer division.
double ticksInMs(long ticks) {
    return static_cast<double>(ticks) * 1000.0 * cinaro::kTickDivisor / cinaro::kTimerInputHz;
}

// `extension` must be given in lower case, because only the path's characters are lowered: ".flc"
// matches "A.FLC". The length check keeps the iterator below inside the path. The cast to unsigned
// char is needed because std::tolower is undefined for negative values other than EOF.
bool hasExtension(const std::string& path, const char* extension) {
    const std::string ext = extension;
    if (path.size() < ext.size())
        return false;
    return std::equal(
        ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// FLI's 6-bit levels to FLC's 8-bit ones as the player's window shows them,
// or back, each entry to its nearest; the colours that a 6-bit level cannot
// hold go into `rounded`.
void convertLevels(model::Palette& palette, bool toFlc, std::set<std::uint32_t>& rounded) {
    if (toFlc) {
        // Widening records nothing in `rounded`; only the way to FLI fills it.
        std::transform(palette.begin(), palette.end(), palette.begin(), cinaro::expandDacLevel);
        return;
    }
    // The loop overwrites the palette level by level, while a rounded colour has to be recorded
    // with all three of its original levels, so they are read from this copy.
    const model::Palette full = palette;
    for (std::size_t i = 0; i < full.size(); ++i) {
        palette[i] = level8To6(full[i]);
        // A level is kept exactly only if widening the cut level gives it back.
        if (cinaro::expandDacLevel(palette[i]) != full[i]) {
            // i / 3 * 3 is the first level of the colour that i belongs to: for i = 7 it is 6, so
            // levels 6, 7 and 8 are taken. The levels 255, 128, 1 make the key 0xFF8001. Being a
            // set, `rounded` counts a colour once, however many of its levels, entries or frames
            // are affected.
            const std::uint8_t* entry = full.data() + i / 3 * 3;
            rounded.insert((std::uint32_t{entry[0]} << 16) | (entry[1] << 8) | entry[2]);
        }
    }
}

// Why IN cannot become the other format, or nothing when it can.
std::optional<std::string> conversionRefusal(const FrameSource& source, bool toFlc) {
    const model::Animation& h = source.header();
    // FLI has the tighter limits, so that direction has its own check, which also gets the size,
    // the stop reason and the number of frames shown.
    if (!toFlc)
        return fliConversionRefusal(h.width, h.height, source.stop(), source.framesShown());
    // A source with fewer frames stored than promised is refused whole, not converted in part. The
    // reason is the source's own stop message when there is one.
    if (source.declaredFrames() < 1 || source.framesStored() < source.framesPromised())
        return source.stop() ? *source.stop() : "holds no frame";
    return std::nullopt;
}

// Decides nothing about the direction: the caller must have checked that IN is of the other
// format. The writer is used in the order begin, add for each frame, finish, and `error` carries
// the message of whichever step failed.
int convert(const std::string& in, const std::string& out, bool toFlc) {
    const auto source = FrameSource::open(in, kCommand);
    if (!source)
        return kExitUnusable;
    if (const auto refused = conversionRefusal(*source, toFlc)) {
        std::fprintf(stderr, "%s: %s: %s\n", kCommand, in.c_str(), refused->c_str());
        return kExitUnusable;
    }
    // One speed for every frame: a FLC's milliseconds to the nearest ticks,
    // a FLI's ticks (0 for a speed below it) to the nearest milliseconds.
    const long speed = source->declaredSpeed();
    // Milliseconds are capped at 1000000 before they are turned into ticks. `ms` keeps the
    // declared value, so the notice further down shows the speed as the file gave it.
    const long ticks = toFlc ? std::max<long>(speed, 0) : msToTicks(std::min<long>(speed, 1000000));
    const long ms = toFlc ? ticksToMs(ticks) : speed;

    // The header must describe the frames as they will be written, not as they were read, so
    // levels and unit are switched before begin. The other fields are carried over.
    model::Animation header = source->header();
    header.levels = toFlc ? model::PaletteLevels::Full8 : model::PaletteLevels::Dac6;
    header.delayUnit = toFlc ? model::DelayUnit::Milliseconds : model::DelayUnit::Ticks;
    const auto writer = toFlc ? makeFlcWriter(out) : makeFliWriter(out);
    std::string error;
    bool written = writer->begin(header, error);
    std::set<std::uint32_t> rounded;
    model::Frame frame;
    // `written` is tested first, so after a failed begin or add no further frame is read.
    for (std::size_t n = 0; written && n < source->framesShown() && source->next(frame); ++n) {
        // Tested after the frame is read and before it is added, so a frame taken from a file that
        // changed meanwhile does not go to the writer. Clearing `written` also keeps finish from
        // being called.
        if (source->changed()) {
            error = in + ": " + kChangedWhileRead;
            written = false;
            break;
        }
        // Levels and delay are changed in the frame itself, which add then receives. Each frame
        // gets the same delay, as the speed is one value for the whole file.
        convertLevels(frame.palette, toFlc, rounded);
        frame.delay = static_cast<std::uint32_t>(toFlc ? ms : ticks);
        written = writer->add(frame, error);
    }
    // finish runs only when every step before it succeeded.
    if (!written || !writer->finish(error)) {
        std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
        return kExitUnusable;
    }
    if (!rounded.empty())
        std::fprintf(stderr, "%s: %s: %zu colour%s rounded to the 6-bit levels of FLI\n", kCommand,
                     in.c_str(), rounded.size(), rounded.size() == 1 ? " was" : "s were");
    // Even a fraction of a millisecond counts as a change: one tick is about 14.29 ms, so 14 ms is
    // reported as a new speed.
    if (ticksInMs(ticks) != static_cast<double>(ms)) {
        if (toFlc)
            std::fprintf(stderr, "%s: speed %ld ticks (%.2f ms) became %ld ms\n", kCommand, ticks,
                         ticksInMs(ticks), ms);
        else
            std::fprintf(stderr, "%s: speed %u ms became %ld ticks (%.2f ms)\n", kCommand,
                         static_cast<unsigned>(ms), ticks, ticksInMs(ticks));
    }
    const std::string speedText =
        toFlc ? std::to_string(ms) + " ms" : "speed " + std::to_string(ticks);
    printSummary(out + ": " + countOf(writer->frames(), "frame") + " of " +
                 std::to_string(header.width) + "x" + std::to_string(header.height) + " at " +
                 speedText + ", " + std::to_string(writer->bytes()) + " bytes");
    return kExitOk;
}

// The kind of file `path` holds by its magic, or nothing when it cannot be
// read, with `error` saying why.
enum class InputKind { Fli, Flc, Neither };
std::optional<InputKind> inputKind(const std::string& path, std::string& error) {
    InputFile file;
    std::vector<std::uint8_t> head;
    // In both formats a 4-byte file size comes before the 2-byte magic, so six bytes are enough to
    // tell them apart.
    if (!file.open(path, error) || !file.readMore(head, 6, error))
        return std::nullopt;
    // A file too short for a magic is one of neither kind, not a read failure; the empty result is
    // kept for files that cannot be opened or read.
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
    // A path that does not exist yet fails stat and so counts as an ordinary name, which needs an
    // extension or --format. A directory is left out too and gets the same message about its name.
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool hasFlcExtension(const std::string& path) {
    return hasExtension(path, ".flc");
}

// IN is not opened for its magic until the options and OUT have passed their checks.
int runConvert(const Args& args) {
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
    // Empty, true and false are three different answers here: not asked, FLC, FLI. namedFlc below
    // works the same way.
    std::optional<bool> askedFlc;
    if (line->has("--format")) {
        const std::string& format = line->value("--format");
        if (format != "fli" && format != "flc")
            return badArguments(kCommand, "--format takes fli or flc, not '" + format + "'");
        askedFlc = format == "flc";
    }
    if (!takesBinaryOutput(out, kCommand))
        return kExitBadArguments;
    if (outputIsAnInput(out, {in}, kCommand))
        return kExitBadArguments;
    std::optional<bool> namedFlc;
    // A name with neither extension is accepted if --format was given or OUT is a stream; namedFlc
    // then stays empty.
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
    // The kind comes from IN's magic, not its name: a FLC stored as x.fli still counts as FLC and
    // can become a FLI. When neither --format nor a name decided, toFlc is the opposite of fromFlc
    // and this test cannot hold.
    if (fromFlc == toFlc) {
        return badArguments(kCommand, in + " is already a " + (toFlc ? "FLC" : "FLI") +
                                          " file; nothing to convert");
    }
    return convert(in, out, toFlc);
}

}  // namespace flitool

/*
 * Turns the arguments of the export command into one request (input, target, format, scale, frame
 * range and two flags) and hands it to exportFromSource, which does the actual export. runExport
 * settles the options and operands first, then the target and its format, then whether the output
 * clashes with the input, and last the frame range. Each failed check returns before the request
 * is made, so a bad command line starts no export. exportGif is a shorter way to the same request
 * for callers that already hold both paths and a scale.
 */
#include <cstdio>
#include <optional>
#include <vector>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/export_formats.h"

namespace flitool {

const char* const kExportHelp =
    "Decodes frames 1 to N of FILE in order (the ring frame, which only leads\n"
    "back to frame 1, is never written), and writes DIR/frame-0001.png,\n"
    "DIR/frame-0002.png, ... (five digits each for a file of 10000 frames or\n"
    "more, so that the names sort in frame order):\n"
    "8-bit indexed PNGs of 320x200 whose palette holds all 256 colours that the\n"
    "player shows at that frame, levels 0-63 scaled to 0-255. DIR is created if\n"
    "missing. Each PNG appears whole or not at all, and gives the shape of its\n"
    "pixels (5 wide to 6 tall for a FLI, a FLC's from its aspect fields) in a\n"
    "pHYs chunk.\n"
    "\n"
    "A FLC file gives PNGs of its own size with its 8-bit palette levels.\n"
    "\n"
    "OUT's extension chooses what is written instead of PNGs: OUT.gif one pass\n"
    "of the animation as a looping GIF, OUT.webp a looping lossless WebP,\n"
    "OUT.apng a looping animated PNG, each with the file's delays, whole or not\n"
    "at all. Any other name is the folder of PNGs. OUT '-' is standard output,\n"
    "for one file of the --format given (gif, webp or apng), as into a pipe;\n"
    "a terminal is refused. FILE '-' is standard input.\n"
    "\n"
    "  --format F      png, gif, webp or apng, over OUT's extension; a name\n"
    "                  whose extension is another of these is refused\n"
    "  --frames A-B    frames A to B only (1-based, inclusive; also A-, -B, N)\n"
    "  --force         first remove the frame-*.png files of an earlier export\n"
    "                  in DIR; without it a DIR holding frame-*.png names this\n"
    "                  run does not write is refused. Other files stay.\n"
    "  --aspect        pictures already corrected to square pixels, each line\n"
    "                  repeated as the nearest one (a FLI's 320x200 becomes\n"
    "                  320x240)\n"
    "  --scale N       enlarge each picture N times (1 to 16, default 1)\n"
    "  --gif OUT.gif   the same as OUT.gif\n"
    "\n"
    "Exit status: 0 when every frame was written; 1 when FILE cannot be read or\n"
    "stops the player part way (the frames before are still written), or an\n"
    "output cannot be written; 2 on bad arguments, or when an output is the\n"
    "same file as FILE.\n";

namespace {

constexpr const char* kCommand = "flitool export";

// Shared by exportGif and the --scale option, so that both take the same range. The help text and
// exportGif's message spell out 16 themselves and have to change along with it.
constexpr int kMaxScale = 16;

}  // namespace

// The format is fixed to GIF whatever extension gifPath has. Callers do not come through
// countOption, so the scale is checked again here. Both refusals return the status for bad
// arguments.
int exportGif(const std::string& path, const std::string& gifPath, int scale) {
    // GIF sizes are 16-bit; flitool export accepts scales of 1 to 16.
    if (scale < 1 || scale > kMaxScale) {
        std::fprintf(stderr, "%s: --scale takes a whole number from 1 to 16\n", kCommand);
        return kExitBadArguments;
    }
    if (outputIsAnInput(gifPath, {path}, kCommand))
        return kExitBadArguments;
    // The fields go by position, as in runExport: nullopt asks for no frame range, and the two
    // false values stand where runExport passes --force and --aspect.
    return exportFromSource({path, gifPath, ExportFormat::Gif, scale, std::nullopt, false, false});
}

int runExport(const Args& args) {
    const auto line = parseCommandLine(args, kCommand);
    if (!line)
        return kExitBadArguments;
    const auto scale = countOption(*line, "--scale", 1, kMaxScale, 1, kCommand);
    if (!scale)
        return kExitBadArguments;
    // Stays empty without --format, which is not the same as asking for png: only an empty value
    // lets OUT's extension decide.
    std::optional<ExportFormat> asked;
    if (line->has("--format")) {
        asked = exportFormatNamed(line->value("--format"));
        if (!asked)
            return badArguments(kCommand, "--format takes png, gif, webp or apng, not '" +
                                              line->value("--format") + "'");
    }
    const bool gif = line->has("--gif");
    const std::vector<std::string>& operands = line->operands;
    // With --gif the output is the option's own value, so FILE is the single operand; otherwise
    // FILE and OUT are both needed.
    const std::size_t wanted = gif ? 1 : 2;
    if (operands.size() < wanted)
        return badArguments(kCommand, operands.empty() ? "FILE is missing" : "DIR is missing");
    // operands[wanted] is the first operand too many: with --gif and two operands, wanted is 1 and
    // the message names operands[1].
    if (operands.size() > wanted)
        return badArguments(kCommand, "extra operand '" + operands[wanted] + "'");
    const std::string& fliPath = operands[0];
    // Testing gif first also keeps operands[1] from being read when --gif leaves only one operand.
    const bool toStandardOutput = !gif && operands[1] == "-";
    if (toStandardOutput && (!asked || *asked == ExportFormat::Png))
        return badArguments(kCommand,
                            "'-' is standard output, which takes one file: give "
                            "--format gif, webp or apng");
    // Written in place when it is a pipe or a terminal, as every output
    // that is no regular file.
    const std::string target = gif                ? line->value("--gif")
                               : toStandardOutput ? "/dev/stdout"
                                                  : operands[1];
    // --gif counts as naming a GIF whatever its value looks like, so --gif together with --format
    // webp is refused just below.
    const std::optional<ExportFormat> named = gif ? ExportFormat::Gif : exportFormatOfName(target);
    if (asked && named && *asked != *named)
        return badArguments(
            kCommand, "'" + target + "' does not name a " + line->value("--format") + " output");
    // --format wins, then the extension, then PNG. With --format gif, a target whose name gives no
    // format becomes one GIF file; without the option the same name is the folder of PNGs.
    const ExportFormat format = asked ? *asked : named.value_or(ExportFormat::Png);
    // A PNG export writes into a folder, so this check and the next apply to single-file formats
    // only. The operand '-' is passed as typed, not as the /dev/stdout it was turned into.
    if (format != ExportFormat::Png &&
        !takesBinaryOutput(toStandardOutput ? operands[1] : target, kCommand))
        return kExitBadArguments;
    if (format != ExportFormat::Png && outputIsAnInput(target, {fliPath}, kCommand))
        return kExitBadArguments;
    // Empty means that no range was asked for; a range that does not parse is refused instead of
    // falling back to the whole file.
    std::optional<FrameRange> frames;
    if (line->has("--frames")) {
        frames = parseFrameRange(line->value("--frames"));
        if (!frames)
            return badArguments(
                kCommand, "--frames takes A-B, A-, -B or N, not '" + line->value("--frames") + "'");
    }
    // The bounds given to countOption are 1 and 16, so narrowing the scale to int loses nothing.
    return exportFromSource({fliPath, target, format, static_cast<int>(*scale), frames,
                             line->has("--force"), line->has("--aspect")});
}

}  // namespace flitool

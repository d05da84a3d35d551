/*
 * Runs the demo command: it checks the arguments, builds the whole FLI in memory and writes it in
 * one step. The checks come before the rendering, so a refused name costs no work and touches no
 * file. Bad arguments and a failed write give different exit codes.
 */
#include <cstdio>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/demo/demo_scene.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/export_formats.h"

namespace flitool {

const char* const kDemoHelp =
    "Writes the demo animation that comes with cinaro: about five and a half\n"
    "seconds of plasma, static and a spiral tunnel, made by the same encoder\n"
    "as 'flitool make'. OUT '-' is standard output; a terminal is refused.\n"
    "\n"
    "Exit status: 0 when the file was written, 1 when it cannot be written,\n"
    "2 on bad arguments.\n";

int runDemo(const Args& args) {
    constexpr const char* kCommand = "flitool demo";
    const auto line = parseCommandLine(args, kCommand);
    if (!line)
        return kExitBadArguments;
    const std::string* outOperand = oneOperand(*line, "OUT.fli", kCommand);
    if (!outOperand)
        return kExitBadArguments;
    const std::string& out = *outOperand;
    // Only an extension other than fli is refused; a name for which none is found goes on to the
    // next check.
    if (const std::string ext = lowerExtension(out); !ext.empty() && ext != "fli")
        return badArguments(kCommand, "'" + out + "' is not a .fli name; demo writes a FLI file");
    if (!takesBinaryOutput(out, kCommand))
        return kExitBadArguments;
    const std::vector<std::uint8_t> file = buildDemoFli();
    std::string error;
    // `file` is complete by now, so a failure here concerns the output alone and is reported with
    // its name and reason.
    if (!writeFileAtomically(out, file, error)) {
        std::fprintf(stderr, "%s: %s: cannot be written: %s\n", kCommand, out.c_str(),
                     error.c_str());
        return kExitUnusable;
    }
    return kExitOk;
}

}  // namespace flitool

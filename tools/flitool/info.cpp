/*
 * Runs the 'info' command: takes one file operand, picks the FLC or the FLI path for it and prints
 * one text report. Either path first loads the file and gives up with a message on stderr if that
 * fails. Otherwise it builds the whole report in memory and sets the exit status, and both paths
 * meet at a single write to standard output.
 */
#include <cstdio>

#include "tools/flitool/commands.h"
#include "tools/flitool/flc_file.h"
#include "tools/flitool/flc_info.h"
#include "tools/flitool/fli_args.h"
#include "tools/flitool/fli_file.h"
#include "tools/flitool/fli_info.h"

namespace flitool {

namespace {

constexpr const char* kInfoUsage =
    "usage: flitool info FILE\n"
    "\n"
    "Prints the header of a FLI file, its frames with their offsets, sizes and\n"
    "chunks, and then every check the player makes on it: the header, each\n"
    "frame's header, magic, size limit and bytes, and whether each frame is\n"
    "well formed (chunks inside their frame, data inside its chunk, writes\n"
    "inside the picture). One line per problem.\n"
    "\n"
    "A FLC file (magic 0xAF12) gets its own report: its header fields, the\n"
    "top-level chunks, each frame's chunks, the checks of a well-formed FLC\n"
    "and whether cinaro can play it after 'flitool convert'.\n"
    "\n"
    "Exit status: 0 when cinaro plays the file cleanly, or a FLC file is well\n"
    "formed; 1 when it has problems, cannot be read or is not a regular file,\n"
    "or the report cannot be written; 2 on bad arguments.\n";

}  // namespace

int runInfo(const Args& args) {
    if (wantsHelp(args)) {
        std::fputs(kInfoUsage, stdout);
        return 0;
    }
    constexpr const char* kCommand = "flitool info";
    const auto line = parseCommandLine(args, {}, kCommand, kInfoUsage);
    if (!line)
        return kExitBadArguments;
    const std::string* pathOperand = oneOperand(*line, "FILE", kCommand, kInfoUsage);
    if (!pathOperand)
        return kExitBadArguments;
    const std::string& path = *pathOperand;
    std::string error;
    std::string report;
    int status = kExitOk;
    // Decided before loading, since each kind has its own reader and its own report writer; both
    // fill the same `report` and `status`.
    if (isFlcFamilyFile(path)) {
        const auto bytes = readFlcBytes(path, error);
        if (!bytes) {
            std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), error.c_str());
            return kExitUnusable;
        }
        status = writeFlcInfoReport(*bytes, path, report);
    } else {
        LoadedFli fli;
        if (!readFli(path, fli, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", kCommand, path.c_str(), error.c_str());
            return kExitUnusable;
        }
        status = writeInfoReport(fli.bytes, fli.fileSize, path, report);
    }
    // Written whatever the status is, so a file with problems still gets its report. The result of
    // the write is not looked at here: main calls finishStandardOutput after the command and turns
    // a failure there into kExitUnusable.
    writeStandardOutput(report);
    return status;
}

}  // namespace flitool

/*
 * Prints a report for each file named on the command line and sums up the results in the exit
 * status. Each path is read and reported on by itself, so one that cannot be read does not stop
 * the ones after it. Reports go to standard output and reasons for failure to standard error. The
 * outcome of each file is counted, and the counts give both the summary line and the status.
 */
#include <cstdio>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/commands.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/reports/flc_info.h"
#include "tools/flitool/reports/fli_info.h"

namespace flitool {

const char* const kInfoHelp =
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
    "Several files get one report each, a blank line between two, and then a\n"
    "summary line: how many are clean, how many have problems or cannot be read.\n"
    "A FILE of '-' is standard input.\n"
    "\n"
    "Exit status: 0 when cinaro plays every file cleanly, or a FLC file is well\n"
    "formed; 1 when one has problems, cannot be read or is not a regular file,\n"
    "or the report cannot be written; 2 on bad arguments.\n";

namespace {

// The values index `counts` in runInfo, so they have to run from 0 without gaps; a further outcome
// needs a larger array there.
enum class Outcome { Clean, Problems, Unreadable };

// `reported` tells whether a report is already out; the next one follows a
// blank line.
Outcome reportOn(const std::string& path, const char* command, bool& reported) {
    std::string error;
    std::string report;
    int status = kExitOk;
    bool changed = false;
    // Both branches fill the same `status`, `report` and `changed`, so the steps after them need
    // not know which kind of file was read.
    if (isFlcFamilyFile(path)) {
        const auto bytes = readFlcBytes(path, error);
        if (!bytes) {
            std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
            return Outcome::Unreadable;
        }
        status = writeFlcInfoReport(*bytes, path, report);
        changed = bytes->shortened();
    } else {
        LoadedFli fli;
        if (!readFli(path, fli, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
            return Outcome::Unreadable;
        }
        status = writeInfoReport(fli.bytes, fli.fileSize, path, report);
        changed = fli.bytes.shortened();
    }
    // A report of bytes that were not the file's is no report of it.
    if (changed) {
        // The finished report is dropped here, and `reported` stays as it was.
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), kChangedWhileRead);
        return Outcome::Unreadable;
    }
    // Written only once the report is complete and its bytes are checked, so an unreadable file
    // puts nothing on standard output. For three files of which the first is unreadable, the blank
    // line comes only before the third.
    writeStandardOutput((reported ? "\n" : "") + report);
    reported = true;
    return status == kExitOk ? Outcome::Clean : Outcome::Problems;
}

}  // namespace

int runInfo(const Args& args) {
    constexpr const char* kCommand = "flitool info";
    const auto line = parseCommandLine(args, kCommand);
    if (!line)
        return kExitBadArguments;
    const std::vector<std::string>& paths = line->operands;
    if (paths.empty())
        return badArguments(kCommand, "FILE is missing");
    std::size_t counts[3] = {};
    bool reported = false;
    for (const std::string& path : paths)
        ++counts[static_cast<int>(reportOn(path, kCommand, reported))];
    const std::size_t clean = counts[static_cast<int>(Outcome::Clean)];
    const std::size_t unreadable = counts[static_cast<int>(Outcome::Unreadable)];
    if (paths.size() > 1) {
        // One file of each outcome gives "3 files: 1 clean, 1 with problems, 1 unreadable"; the
        // last part is left out when its count is 0.
        std::string summary =
            countOf(paths.size(), "file") + ": " + std::to_string(clean) + " clean, " +
            std::to_string(counts[static_cast<int>(Outcome::Problems)]) + " with problems";
        if (unreadable > 0)
            summary += ", " + std::to_string(unreadable) + " unreadable";
        printSummary(summary);
    }
    // A single file with problems or an unreadable one makes the whole run fail, however many
    // others are clean.
    return clean == paths.size() ? kExitOk : kExitUnusable;
}

}  // namespace flitool

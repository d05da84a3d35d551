#include <cstdio>

#include "cinaro/fli/flc.h"
#include "tools/flitool/commands.h"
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
    "Exit status: 0 when cinaro plays the file cleanly, 1 when it has problems,\n"
    "2 when it cannot be read or the arguments are wrong.\n";

}  // namespace

int runInfo(const Args& args) {
    if (wantsHelp(args)) {
        std::fputs(kInfoUsage, stdout);
        return 0;
    }
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fputs(kInfoUsage, stderr);
        return 2;
    }
    std::string error;
    const auto bytes = readWholeFile(args[0], error);
    if (!bytes) {
        std::fprintf(stderr, "flitool info: %s: %s\n", args[0].c_str(), error.c_str());
        return 2;
    }
    std::string report;
    const int status = cinaro::isFlcFamilyMagic(cinaro::familyMagic(*bytes))
                           ? writeFlcInfoReport(*bytes, args[0], report)
                           : writeInfoReport(*bytes, args[0], report);
    std::fwrite(report.data(), 1, report.size(), stdout);
    return status;
}

}  // namespace flitool

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/cli/command_table.h"

namespace {

// A closed standard descriptor would be taken by the next file opened, and
// the report or a message would land in that file. Descriptor 1 is held by
// a read-only /dev/null, so that output meant for it fails and is reported
// rather than vanishing; 0 and 2 get /dev/null as usual.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

int dispatch(int argc, char** argv) {
    int first = 1;
    // --quiet and --verbose may also come before the command's name.
    for (; first < argc; ++first) {
        const std::string a = argv[first];
        if (a == "--quiet" || a == "-q")
            flitool::setVerbosity(flitool::Verbosity::Quiet);
        else if (a == "--verbose" || a == "-v")
            flitool::setVerbosity(flitool::Verbosity::Verbose);
        else
            break;
    }
    if (first >= argc)
        return flitool::badArguments("flitool", "a command is missing");
    const std::string command = argv[first];
    const flitool::Args args(argv + first + 1, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        flitool::writeStandardOutput(flitool::toolHelp());
        return flitool::kExitOk;
    }
    if (command == "--version") {
        flitool::writeStandardOutput(flitool::versionText(FLITOOL_VERSION));
        return flitool::kExitOk;
    }
    if (const flitool::CommandInfo* info = flitool::findCommand(command)) {
        if (flitool::wantsHelp(args)) {
            flitool::writeStandardOutput(flitool::commandHelp(*info));
            return flitool::kExitOk;
        }
        return info->run(args);
    }
    const char* kind = command.rfind("-", 0) == 0 ? "option" : "command";
    return flitool::badArguments("flitool", std::string("unknown ") + kind + " '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    holdStandardDescriptors();
    // A file size limit then shows as a write error (EFBIG) that names the
    // output, and the temporary file is removed, as after a full disk.
    signal(SIGXFSZ, SIG_IGN);
    int status = flitool::kExitOk;
    try {
        status = dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("flitool: out of memory\n", stderr);
        status = flitool::kExitUnusable;
    }
    // What went to standard output counts only once it is really written.
    if (!flitool::finishStandardOutput())
        return flitool::kExitUnusable;
    return status;
}

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "tools/flitool/commands.h"
#include "tools/flitool/flc_commands.h"
#include "tools/flitool/fli_args.h"

namespace {

constexpr const char* kUsage =
    "usage: flitool COMMAND [ARGS...]\n"
    "       flitool --version | --help | COMMAND --help\n"
    "\n"
    "Commands:\n"
    "  info FILE                       header, frames and chunks; checks the file\n"
    "  export FILE DIR [--scale N]     every stored frame as DIR/frame-0001.png, ...\n"
    "  export FILE --gif OUT.gif [--scale N]\n"
    "                                  one pass of the animation as a looping GIF\n"
    "  bench FILE [--loops N]          decodes all frames N times, prints the speed\n"
    "  make -o OUT [--speed TICKS | --delay-ms MS] [--format fli|flc] INPUT...\n"
    "                                  a FLI or FLC file from PNGs or an animated GIF\n"
    "  convert IN OUT                  FLC to FLI (320x200) or FLI to FLC, by OUT's extension\n"
    "  demo OUT.fli                    writes the bundled demo animation\n"
    "\n"
    "Every option takes its value as '--opt value' or '--opt=value'.\n"
    "'flitool COMMAND --help' describes one command.\n"
    "\n"
    "Exit status: 0 success; 1 an input or output cannot be used (it cannot be\n"
    "read, is not usable, 'info' found problems, a write failed, memory ran\n"
    "out); 2 bad arguments (an unknown option, a missing or extra operand, a\n"
    "bad value, an output that is the same file as an input).\n";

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
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return flitool::kExitBadArguments;
    }
    const std::string command = argv[1];
    const flitool::Args args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return flitool::kExitOk;
    }
    if (command == "--version") {
        std::printf("flitool %s\n", FLITOOL_VERSION);
        return flitool::kExitOk;
    }
    if (command == "info")
        return flitool::runInfo(args);
    if (command == "export")
        return flitool::runExport(args);
    if (command == "bench")
        return flitool::runBench(args);
    if (command == "make")
        return flitool::runMake(args);
    if (command == "demo")
        return flitool::runDemo(args);
    if (command == "convert")
        return flitool::runConvert(args);
    const char* kind = command.rfind("-", 0) == 0 ? "option" : "command";
    std::fprintf(stderr, "flitool: unknown %s '%s'\n\n%s", kind, command.c_str(), kUsage);
    return flitool::kExitBadArguments;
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

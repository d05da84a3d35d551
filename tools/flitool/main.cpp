#include <cstdio>
#include <cstring>
#include <string>

#include "tools/flitool/commands.h"
#include "tools/flitool/flc_commands.h"

namespace {

constexpr const char* kUsage =
    "usage: flitool COMMAND [ARGS...]\n"
    "\n"
    "Commands:\n"
    "  info FILE                       header, frames and chunks; checks the file\n"
    "  export FILE DIR [--scale N]     every stored frame as DIR/frame-0001.png, ...\n"
    "  export FILE --gif OUT.gif [--scale N]\n"
    "                                  one pass of the animation as a looping GIF\n"
    "  bench FILE --loops N            decodes all frames N times, prints the speed\n"
    "  make -o OUT [--speed TICKS | --delay-ms MS] [--format fli|flc] INPUT...\n"
    "                                  a FLI or FLC file from PNGs or an animated GIF\n"
    "  convert IN OUT                  FLC to FLI (320x200) or FLI to FLC, by OUT's extension\n"
    "  demo OUT.fli                    writes the bundled demo animation\n"
    "\n"
    "'flitool COMMAND --help' describes one command.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    const flitool::Args args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "info") return flitool::runInfo(args);
    if (command == "export") return flitool::runExport(args);
    if (command == "bench") return flitool::runBench(args);
    if (command == "make") return flitool::runMake(args);
    if (command == "demo") return flitool::runDemo(args);
    if (command == "convert")
        return flitool::runConvert(args);
    std::fprintf(stderr, "flitool: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
}

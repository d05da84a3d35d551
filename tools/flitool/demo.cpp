// Placeholder until the demo animation is built.
#include <cstdio>
#include "tools/flitool/commands.h"
namespace flitool {
int runDemo(const Args& args) {
    if (args.empty()) return 2;
    std::FILE* f = std::fopen(args[0].c_str(), "wb");
    if (f) std::fclose(f);
    return 0;
}
}  // namespace flitool

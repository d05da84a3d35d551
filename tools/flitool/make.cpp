// Placeholder until the command is built.
#include <cstdio>
#include "tools/flitool/commands.h"
namespace flitool {
int runMake(const Args&) {
    std::fputs("flitool: make is not built yet\n", stderr);
    return 1;
}
}  // namespace flitool

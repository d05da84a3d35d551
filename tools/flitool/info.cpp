// Placeholder until the command is built.
#include <cstdio>
#include "tools/flitool/commands.h"
namespace flitool {
int runInfo(const Args&) {
    std::fputs("flitool: info is not built yet\n", stderr);
    return 1;
}
}  // namespace flitool

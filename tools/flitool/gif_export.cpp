// Placeholder until GIF export is built.
#include <cstdio>
#include "tools/flitool/commands.h"
namespace flitool {
int exportGif(const std::string&, const std::string&, int) {
    std::fputs("flitool: GIF export is not built yet\n", stderr);
    return 1;
}
}  // namespace flitool

#include "tools/flitool/fli_args.h"

#include <cerrno>
#include <cstdlib>

namespace flitool {

bool wantsHelp(const Args& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

std::optional<long> parseCount(const std::string& text, long low, long high) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end != '\0' || v < low || v > high)
        return std::nullopt;
    return v;
}

}  // namespace flitool

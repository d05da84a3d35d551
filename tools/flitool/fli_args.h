// Argument helpers shared by the commands.
#pragma once

#include <optional>
#include <string>

#include "tools/flitool/commands.h"

namespace flitool {

bool wantsHelp(const Args& args);

// A whole decimal number in [low, high], or nothing.
std::optional<long> parseCount(const std::string& text, long low, long high);

}  // namespace flitool

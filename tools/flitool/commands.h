// The commands of flitool. Each takes the arguments behind its own name and
// returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace flitool {

using Args = std::vector<std::string>;

int runInfo(const Args& args);
int runExport(const Args& args);  // PNG frames; hands --gif on to exportGif
int runBench(const Args& args);
int runMake(const Args& args);
int runDemo(const Args& args);

// `flitool export FILE --gif OUT.gif [--scale N]`.
int exportGif(const std::string& fliPath, const std::string& gifPath, int scale);

}  // namespace flitool

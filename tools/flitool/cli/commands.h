// The commands of flitool. Each takes the arguments behind its own name and
// returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace flitool {

using Args = std::vector<std::string>;

// What `flitool COMMAND --help` prints below the usage lines.
extern const char* const kInfoHelp;
extern const char* const kExportHelp;
extern const char* const kMakeHelp;
extern const char* const kConvertHelp;
extern const char* const kDemoHelp;
extern const char* const kBenchHelp;

int runInfo(const Args& args);
int runExport(const Args& args);
int runBench(const Args& args);
int runMake(const Args& args);
int runDemo(const Args& args);
int runConvert(const Args& args);

// `flitool export FILE --gif OUT.gif [--scale N]`, for a FLI or a FLC.
int exportGif(const std::string& path, const std::string& gifPath, int scale);

}  // namespace flitool

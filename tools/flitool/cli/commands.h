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

// DIR/frame-NNNN.png, the name under which export writes frame `number`
// of frames numbered up to `largest`.
std::string exportFrameName(const std::string& dir, int number, int largest);
// Says so and returns true when one of the frame names in DIR is the input
// itself, which export would otherwise replace.
bool exportFrameIsInput(const std::string& dir, const std::vector<int>& numbers,
                        const std::string& input);

// `flitool export FILE --gif OUT.gif [--scale N]`, for a FLI or a FLC.
int exportGif(const std::string& path, const std::string& gifPath, int scale);

}  // namespace flitool

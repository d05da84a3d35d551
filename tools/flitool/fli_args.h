// The command line of every flitool command: options as `--opt value` or
// `--opt=value`, operands, `--` before operands that start with '-', and
// the messages and status 2 of a bad argument.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/flitool/commands.h"

namespace flitool {

// Exit statuses, the same for every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUnusable = 1;  // an input or output cannot be used, out of memory
inline constexpr int kExitBadArguments = 2;

bool wantsHelp(const Args& args);

// A whole decimal number in [low, high], or nothing.
std::optional<long> parseCount(const std::string& text, long low, long high);

// An option that takes a value; `aliases` are other spellings (`-o`).
struct OptionSpec {
    std::string name;
    std::vector<std::string> aliases = {};
};

struct CommandLine {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // by the option's name; the last one given wins

    bool has(const std::string& name) const { return values.count(name) != 0; }
    const std::string& value(const std::string& name) const { return values.at(name); }
};

// Parses `args` for `command` ("flitool make"). On a bad argument (an
// unknown option, named, or an option without its value) prints the reason
// and `usage` on standard error and returns nothing: exit kExitBadArguments.
std::optional<CommandLine> parseCommandLine(const Args& args,
                                            std::initializer_list<OptionSpec> options,
                                            const char* command, const char* usage);

// The value of option `name` as a whole number in [low, high], `fallback`
// when absent. On a bad value prints why and returns nothing.
std::optional<long> countOption(const CommandLine& line, const std::string& name, long low,
                                long high, long fallback, const char* command);

// Prints "COMMAND: WHY" and `usage` on standard error; returns kExitBadArguments.
int badArguments(const char* command, const std::string& why, const char* usage);

// The one operand of a command that takes exactly one (`name` says what it
// is, as "FILE"); otherwise says what is missing or extra, with `usage`, and
// returns null.
const std::string* oneOperand(const CommandLine& line, const char* name, const char* command,
                              const char* usage);

// Writes `text` to standard output, keeping the reason of a failure for
// finishStandardOutput(), since a large write that fails leaves nothing in
// the stream's buffer to fail again.
void writeStandardOutput(const std::string& text);
// Flushes standard output; on failure says why on standard error, as
// "flitool: cannot write to standard output: REASON", and returns false.
bool finishStandardOutput();

}  // namespace flitool

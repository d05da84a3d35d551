// The command line of every flitool command: options as `--opt value`,
// `--opt=value`, `-o value` or `-ovalue`, operands, `--` before operands
// that start with '-', the messages and status 2 of a bad argument, and the
// summary and detail lines that --quiet and --verbose govern.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/flitool/cli/commands.h"

namespace flitool {

// Exit statuses, the same for every command.
inline constexpr int kExitOk = 0;
// An input or output cannot be used, memory ran out, or 'info' found problems.
inline constexpr int kExitUnusable = 1;
inline constexpr int kExitBadArguments = 2;

enum class Verbosity { Quiet, Normal, Verbose };
// Set by --quiet and --verbose, before or after the command's name.
Verbosity verbosity();
void setVerbosity(Verbosity level);

bool wantsHelp(const Args& args);

// A whole decimal number in [low, high], or nothing.
std::optional<long> parseCount(const std::string& text, long low, long high);

struct CommandLine {
    std::vector<std::string> operands;
    // By the option's name, the last one given winning; a flag given has "".
    std::map<std::string, std::string> values;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    const std::string& value(const std::string& name) const { return values.at(name); }
};

// Parses `args` by the options of `command` ("flitool make") in the command
// table and the common ones. On a bad argument (an unknown option, named, an
// option without its value, a flag with one) says why and returns nothing:
// exit kExitBadArguments.
std::optional<CommandLine> parseCommandLine(const Args& args, const char* command);

// The value of option `name` as a whole number in [low, high], `fallback`
// when absent. On a bad value says why and returns nothing.
std::optional<long> countOption(const CommandLine& line, const std::string& name, long low,
                                long high, long fallback, const char* command);

// Prints "COMMAND: WHY" and the line that points to --help on standard
// error; returns kExitBadArguments.
int badArguments(const char* command, const std::string& why);

// The one operand of a command that takes exactly one (`name` says what it
// is, as "FILE"); otherwise says what is missing or extra and returns null.
const std::string* oneOperand(const CommandLine& line, const char* name, const char* command);

// "1 frame", "2 frames": `count` and the noun, plural unless it is one.
std::string countOf(std::size_t count, const char* noun);

// The closing summary of a command, a line on standard output; --quiet
// leaves it out.
void printSummary(const std::string& line);
// Readies `path` to take a file of binary data (a FLI, a FLC, a GIF, ...):
// a terminal is refused, saying so (false: exit kExitBadArguments), and
// where the data go to standard output the summary goes to standard error.
bool takesBinaryOutput(const std::string& path, const char* command);
// Whether `output` is the same file as one of `inputs`; if so, says which
// (exit kExitBadArguments).
bool outputIsAnInput(const std::string& output, const std::vector<std::string>& inputs,
                     const char* command);
// "COMMAND: TEXT" on standard error, with --verbose only.
void printDetail(const char* command, const std::string& text);

// Writes `text` to standard output, keeping the reason of a failure for
// finishStandardOutput(), since a large write that fails leaves nothing in
// the stream's buffer to fail again.
void writeStandardOutput(const std::string& text);
// Flushes standard output; on failure says why on standard error, as
// "flitool: cannot write to standard output: REASON", and returns false.
bool finishStandardOutput();

}  // namespace flitool

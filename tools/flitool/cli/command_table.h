// The one list of flitool's commands: their names, usage lines, one-line
// summaries, options and operands. The tool's help, each command's usage,
// the option parser and the bash completion all come from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/flitool/cli/commands.h"

namespace flitool {

// What a shell completes for an operand or an option's value.
enum class Completion {
    Nothing,    // a number or free text
    Animation,  // a FLI or FLC file
    Fli,        // a FLI file
    Picture,    // a PNG or GIF picture
    Gif,        // a GIF file
    Folder,
    Words,  // one of the option's `words`
};

struct OptionInfo {
    std::string_view name;       // "--output"
    std::string_view shortName;  // "-o", or empty
    std::string_view value;      // what the value is ("OUT"); empty for a flag
    Completion completes = Completion::Nothing;
    std::string_view words = {};  // for Completion::Words, blank-separated

    bool takesValue() const { return !value.empty(); }
};

// One way of calling a command and what it does that way.
struct Form {
    std::string_view args;  // after "flitool NAME "
    std::string_view summary;
};

struct CommandInfo {
    std::string_view name;
    std::vector<Form> forms;
    std::vector<OptionInfo> options;  // besides the common ones
    // What each operand is; the last one stands for any that follow.
    std::vector<Completion> operands;
    const char* help;  // the description that follows the usage lines
    int (*run)(const Args&);
};

// --quiet, --verbose and --help, taken by the tool and by every command.
const std::vector<OptionInfo>& commonOptions();
const std::vector<CommandInfo>& commandTable();
// The command of that name ("make"); null when there is none.
const CommandInfo* findCommand(std::string_view name);

// "usage: flitool export FILE DIR [--scale N]\n       flitool export ...\n".
std::string commandUsage(const CommandInfo& command);
// The usage lines and the description, for `flitool COMMAND --help`.
std::string commandHelp(const CommandInfo& command);
// The list of commands and the common options, for `flitool --help`.
std::string toolHelp();
// What `flitool --version` prints.
std::string versionText(std::string_view version);

}  // namespace flitool

// Fills the bash completion of flitool from its command table:
//     write_completion TEMPLATE OUT
// TEMPLATE's @COMMANDS@, @COMMON_OPTIONS@ and @COMMAND_CASES@ become the
// command names, the options of every command and one `case` branch a
// command.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/flitool/cli/command_table.h"

namespace {

// Operands of kind Words get `none` too: only for options does commandCase write the words out.
const char* kindWord(flitool::Completion kind) {
    switch (kind) {
        case flitool::Completion::Animation:
            return "animation";
        case flitool::Completion::Fli:
            return "fli";
        case flitool::Completion::Picture:
            return "picture";
        case flitool::Completion::Gif:
            return "gif";
        case flitool::Completion::Folder:
            return "folder";
        case flitool::Completion::Nothing:
        case flitool::Completion::Words:
            break;
    }
    return "none";
}

// `between` fits the result to its place: for a name `--size` with the short form `-s`, a space
// gives two list words and ` | ` gives a shell case pattern, `--size | -s`.
std::string spellings(const flitool::OptionInfo& option, const char* between) {
    std::string out(option.name);
    if (!option.shortName.empty())
        out += between + std::string(option.shortName);
    return out;
}

// `word` at the end of a list of words. Appending, unlike `a + b` on a
// literal, keeps GCC 12's false -Wrestrict report of its string library away.
void appendWord(std::string& list, std::string_view word) {
    if (!list.empty())
        list += ' ';
    list += word;
}

// Builds one branch of the outer `case`: the option names, the spellings that want a value, the
// operand kinds and an inner `case` on `$prev` for completing those values. Short forms go into
// takes_value and the inner patterns, not into options.
std::string commandCase(const flitool::CommandInfo& command) {
    std::string options;
    std::string takesValue;
    std::string valueCases;
    for (const flitool::OptionInfo& o : command.options) {
        appendWord(options, o.name);
        if (!o.takesValue())
            continue;
        appendWord(takesValue, spellings(o, " "));
        valueCases += "                " + spellings(o, " | ") + ") ";
        // Words are filtered by compgen against the word being typed, file kinds go to
        // _flitool_files, and Nothing leaves only the `return`. Each branch returns, so code after
        // the inner `case` does not run for an option's value.
        if (o.completes == flitool::Completion::Words)
            valueCases +=
                "COMPREPLY=($(compgen -W \"" + std::string(o.words) + "\" -- \"$cur\")); ";
        else if (o.completes != flitool::Completion::Nothing)
            valueCases += "_flitool_files " + std::string(kindWord(o.completes)) + "; ";
        valueCases += "return ;;\n";
    }
    std::string operands;
    // One word for each operand, in order; kinds without files still add `none`, so that later
    // operands keep their index in the shell array.
    for (flitool::Completion kind : command.operands)
        appendWord(operands, kindWord(kind));
    std::string out = "        " + std::string(command.name) + ")\n";
    out += "            options=\"" + options + "\"\n";
    out += "            takes_value=\"" + takesValue + "\"\n";
    out += "            operands=(" + operands + ")\n";
    if (!valueCases.empty())
        out += "            case $prev in\n" + valueCases + "            esac\n";
    out += "            ;;";
    return out;
}

void replace(std::string& text, const std::string& mark, const std::string& with) {
    // The search resumes behind the inserted text, so a mark inside `with` is not replaced again
    // and the loop ends. `mark` must not be empty.
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: write_completion TEMPLATE OUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "write_completion: %s cannot be read\n", argv[1]);
        return 1;
    }
    std::string script = text.str();
    std::string commands;
    std::string cases;
    for (const flitool::CommandInfo& command : flitool::commandTable()) {
        appendWord(commands, command.name);
        // Line breaks go between branches only; the template's own text follows the last `;;`.
        if (!cases.empty())
            cases += '\n';
        cases += commandCase(command);
    }
    std::string common;
    for (const flitool::OptionInfo& o : flitool::commonOptions())
        appendWord(common, o.name);
    replace(script, "@COMMANDS@", commands);
    replace(script, "@COMMON_OPTIONS@", common);
    replace(script, "@COMMAND_CASES@", cases);
    std::ofstream out(argv[2], std::ios::binary);
    out << script;
    out.close();
    // Tested after the close, so a failed open, write or flush all end here.
    if (!out) {
        std::fprintf(stderr, "write_completion: %s cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}

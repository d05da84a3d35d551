/*
 * Keeps the commands and the common options in two static tables, and builds the usage and help
 * texts from them. The parser reaches the same entries through findCommand() and commonOptions(),
 * so an option added to a table is both accepted and known to whatever reads that table. Both
 * tables are built on first use and never change afterwards, which keeps pointers to their entries
 * valid until the program's static objects are destroyed.
 */
#include "tools/flitool/cli/command_table.h"

namespace flitool {

namespace {

// Pairs an option with its line in toolHelp(), since OptionInfo has no room for a description.
struct CommonOption {
    OptionInfo option;
    std::string_view help;
};

const std::vector<CommonOption>& commonOptionTable() {
    // The empty third member is the value's name, which makes takesValue() false and each of these
    // a flag.
    static const std::vector<CommonOption> table = {
        {{"--quiet", "-q", {}}, "no summary line and no progress line"},
        {{"--verbose", "-v", {}}, "also a line for each picture read or written"},
        {{"--help", "-h", {}}, "describes the command and ends"},
    };
    return table;
}

// The blank at the end separates the tool's name from the command's in the usage lines.
constexpr std::string_view kToolPrefix = "flitool ";
// Where the summaries of `flitool --help` start.
constexpr std::size_t kSummaryColumn = 34;

}  // namespace

// Copies the OptionInfo parts out of the table once, on the first call. The parser hands out
// pointers into this vector, so it must stay static and unchanged.
const std::vector<OptionInfo>& commonOptions() {
    static const std::vector<OptionInfo> options = [] {
        std::vector<OptionInfo> out;
        for (const CommonOption& c : commonOptionTable())
            out.push_back(c.option);
        return out;
    }();
    return options;
}

const std::vector<CommandInfo>& commandTable() {
    // toolHelp() lists the commands in this order. An option with an empty third member is a flag;
    // one with a name there, such as "N", takes a value. The spelling must include the dashes,
    // because the parser compares it with the argument as typed. Empty braces for the options
    // leave a command with the common ones alone.
    static const std::vector<CommandInfo> table = {
        {"info",
         {{"FILE...", "header, frames and chunks; checks each file"}},
         {},
         {Completion::Animation},
         kInfoHelp,
         runInfo},
        {"export",
         {{"FILE DIR [--frames A-B] [--force] [--scale N]",
           "frames 1 to N as DIR/frame-0001.png, ..."},
          {"FILE OUT.gif|OUT.webp|OUT.apng [--scale N]",
           "one pass of the animation as a looping GIF, WebP or APNG"},
          {"FILE OUT --format png|gif|webp|apng", "the format named, whatever OUT is called"}},
         {{"--scale", {}, "N"},
          {"--gif", {}, "OUT.gif", Completion::Gif},
          {"--format", {}, "F", Completion::Words, "png gif webp apng"},
          {"--frames", {}, "A-B"},
          {"--force", {}, {}},
          {"--aspect", {}, {}}},
         {Completion::Animation, Completion::Folder},
         kExportHelp,
         runExport},
        {"make",
         {{"-o OUT [--speed TICKS | --delay-ms MS] [--format fli|flc] INPUT...",
           "a FLI or FLC file from PNG, JPEG or GIF pictures, or PNGs on standard input"}},
         {{"--output", "-o", "OUT", Completion::Animation},
          {"--speed", {}, "TICKS"},
          {"--delay-ms", {}, "MS"},
          {"--format", {}, "F", Completion::Words, "fli flc"},
          {"--fit", {}, "WxH"},
          {"--background", {}, "COLOUR"},
          {"--palette", {}, "P", Completion::Words, "one per-frame"},
          {"--dither", {}, {}},
          {"--no-dither", {}, {}}},
         {Completion::Picture},
         kMakeHelp,
         runMake},
        {"convert",
         {{"IN OUT [--format fli|flc]", "FLC to FLI (320x200) or FLI to FLC, by OUT's extension"}},
         {{"--format", {}, "F", Completion::Words, "fli flc"}},
         {Completion::Animation},
         kConvertHelp,
         runConvert},
        {"demo",
         {{"OUT.fli", "writes the bundled demo animation"}},
         {},
         {Completion::Fli},
         kDemoHelp,
         runDemo},
        {"bench",
         {{"FILE [--loops N]", "decodes all frames N times, prints the speed"}},
         {{"--loops", {}, "N"}},
         {Completion::Animation},
         kBenchHelp,
         runBench},
    };
    return table;
}

// Needs the exact name: "mak" finds nothing. The pointer leads into the static table, so the
// caller must not free it.
const CommandInfo* findCommand(std::string_view name) {
    for (const CommandInfo& command : commandTable())
        if (command.name == name)
            return &command;
    return nullptr;
}

std::string commandUsage(const CommandInfo& command) {
    std::string out;
    for (const Form& form : command.forms) {
        // Only the first form finds `out` empty. The blanks are as wide as "usage: ", seven
        // characters, so the forms line up below each other.
        out += out.empty() ? "usage: " : "       ";
        out += std::string(kToolPrefix) + std::string(command.name) + " " + std::string(form.args) +
               "\n";
    }
    return out;
}

std::string commandHelp(const CommandInfo& command) {
    // The usage already ends its last line, so this "\n" makes an empty line before the
    // description.
    return commandUsage(command) + "\n" + command.help;
}

std::string toolHelp() {
    std::string out =
        "usage: flitool [--quiet | --verbose] COMMAND [ARGS...]\n"
        "       flitool --version | --help | COMMAND --help\n"
        "\n"
        "Commands:\n";
    for (const CommandInfo& command : commandTable())
        for (const Form& form : command.forms) {
            // Each form gets a row of its own, so "export" appears three times.
            std::string line = "  " + std::string(command.name) + " " + std::string(form.args);
            // A long form gets its summary on a line of its own.
            if (line.size() + 2 > kSummaryColumn) {
                // The 2 in the test keeps at least two blanks before the summary: a form of 32
                // characters still fits in front of column 34, one of 33 does not.
                out += line + "\n";
                // The emptied line is then padded to 34 blanks, which puts the summary in its
                // column on the next line.
                line.clear();
            }
            // Pads and never cuts here, as the line has at most 32 characters: "  demo OUT.fli"
            // has 14 and gets 20 blanks.
            line.resize(kSummaryColumn, ' ');
            out += line + std::string(form.summary) + "\n";
        }
    out += "\nOptions of every command:\n";
    for (const CommonOption& c : commonOptionTable()) {
        std::string line =
            "  " + std::string(c.option.shortName) + ", " + std::string(c.option.name);
        // There is no test for length as there is for the forms, so a row longer than the column
        // would be cut. The longest now, "  -v, --verbose", has 15 characters.
        line.resize(kSummaryColumn, ' ');
        out += line + std::string(c.help) + "\n";
    }
    // Fixed text, unlike the rows above: a change to the spellings parseCommandLine() accepts, or
    // to the exit statuses, has to be made here as well.
    out +=
        "\n"
        "Every option takes its value as '--opt value' or '--opt=value'; a short\n"
        "one also as '-o value' or '-ovalue'.\n"
        "'flitool COMMAND --help' describes one command.\n"
        "\n"
        "Exit status: 0 success; 1 an input or output cannot be used (it cannot be\n"
        "read, is not usable, 'info' found problems, a write failed, memory ran\n"
        "out); 2 bad arguments (an unknown option, a missing or extra operand, a\n"
        "bad value, an output that is the same file as an input).\n";
    return out;
}

// The caller supplies the version, and the text ends with its own newline, ready to be written as
// it is.
std::string versionText(std::string_view version) {
    return "flitool " + std::string(version) +
           "\n"
           "Copyright (C) 2026 The Tavrin and Cinaro developers\n"
           "License: GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
           "(its sources are MIT (Expat); the program links libimagequant, whose\n"
           "licence is GPL-3.0-or-later, and so is distributed under it)\n"
           "This program is free software; you may change it and pass it on.\n"
           "It comes with no warranty, as far as the law allows.\n";
}

}  // namespace flitool

/*
 * Turns the arguments of a command into operands and option values by the command table, and sends
 * messages, summaries and details to the right stream. A command's arguments pass through
 * parseCommandLine(), whose result countOption() and oneOperand() then read. Three file-wide
 * variables link the rest: the verbosity, the first failure on standard output, and whether the
 * summary must keep off that stream. So takesBinaryOutput() has to run before printSummary(), and
 * finishStandardOutput() after the last write.
 */
#include "tools/flitool/cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/flitool/cli/command_table.h"
#include "tools/flitool/files/output_file.h"

namespace flitool {

namespace {
Verbosity level = Verbosity::Normal;
}  // namespace

Verbosity verbosity() {
    return level;
}

void setVerbosity(Verbosity wanted) {
    level = wanted;
}

bool wantsHelp(const Args& args) {
    for (const std::string& a : args) {
        // Behind "--" there are only operands, so "-- --help" names a file and asks for no help.
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

std::optional<long> parseCount(const std::string& text, long low, long high) {
    // strtol itself would accept a sign or a leading blank, and would turn empty text into 0
    // without an error.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    // Overflow shows only as ERANGE in errno, which strtol never resets; the clamped result alone
    // could still lie within the range.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // `end` stops at the first character that is no digit: "12x" leaves it at 'x', and "abc" at
    // 'a'.
    if (errno || *end != '\0' || v < low || v > high)
        return std::nullopt;
    return v;
}

namespace {
// The errno of the first failed write; 0 while none has failed.
int stdoutErrno = 0;
}  // namespace

void writeStandardOutput(const std::string& text) {
    errno = 0;
    // Only the first failure is kept, as later ones may merely follow from it. Empty text writes 0
    // of 0 bytes and counts as success.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && stdoutErrno == 0)
        stdoutErrno = errno ? errno : EIO;
}

bool finishStandardOutput() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // The stream's error flag stays set after a failed write, so an earlier loss is caught even
    // when this flush succeeds.
    if (flushed && !std::ferror(stdout))
        return true;
    // The flush's own reason comes first, then the remembered one. EIO covers a failure without
    // either, such as that of a direct printf.
    const int why = !flushed && errno ? errno : stdoutErrno ? stdoutErrno : EIO;
    std::fprintf(stderr, "flitool: cannot write to standard output: %s\n", std::strerror(why));
    return false;
}

int badArguments(const char* command, const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry 'flitool --help' for more information.\n", command,
                 why.c_str());
    return kExitBadArguments;
}

// The pointer leads into `line`, so it holds only while `line` lives and its operands stay
// unchanged.
const std::string* oneOperand(const CommandLine& line, const char* name, const char* command) {
    if (line.operands.size() == 1)
        return &line.operands[0];
    badArguments(command, line.operands.empty() ? std::string(name) + " is missing"
                                                : "extra operand '" + line.operands[1] + "'");
    return nullptr;
}

std::optional<CommandLine> parseCommandLine(const Args& args, const char* command) {
    // `command` is the prefix of the messages, "flitool make".
    const std::string_view words = command;
    // "flitool make" gives "make". Without a blank, npos + 1 wraps to 0 and the whole text is
    // looked up. For an unknown name only the common options remain.
    const CommandInfo* info = findCommand(words.substr(words.find(' ') + 1));
    // Searches the command's own options before the common ones. The result points into a static
    // table and so outlives the parsing.
    auto find = [&](const std::string& spelling) -> const OptionInfo* {
        auto match = [&](const OptionInfo& o) {
            return o.name == spelling || (!o.shortName.empty() && o.shortName == spelling);
        };
        if (info)
            for (const OptionInfo& o : info->options)
                if (match(o))
                    return &o;
        for (const OptionInfo& o : commonOptions())
            if (match(o))
                return &o;
        return nullptr;
    };
    CommandLine line;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is an operand, as it is for other tools.
        if (operandsOnly || a.size() < 2 || a[0] != '-') {
            line.operands.push_back(a);
            continue;
        }
        // Only the first "--" gets here; a second one is caught above as an operand.
        if (a == "--") {
            operandsOnly = true;
            continue;
        }
        const bool isLong = a[1] == '-';
        // Tells no value from an empty one: "--output=" attaches "", which counts as a value
        // given.
        std::optional<std::string> attached;
        std::string spelling = a;
        // The first '=' splits, so "--output=a=b" has the value "a=b". Short options are not
        // split: "-o=x" has the value "=x".
        if (isLong && a.find('=') != std::string::npos) {
            spelling = a.substr(0, a.find('='));
            attached = a.substr(a.find('=') + 1);
        }
        const OptionInfo* option = find(spelling);
        // "-ofile": a short option that takes a value, with the value behind it.
        if (!option && !isLong) {
            // Flags cannot be bundled: for "-qv" this finds "-q", which takes no value, and the
            // whole "-qv" is reported as unknown.
            const OptionInfo* shortOption = find(a.substr(0, 2));
            if (shortOption && shortOption->takesValue()) {
                option = shortOption;
                spelling = a.substr(0, 2);
                attached = a.substr(2);
            }
        }
        if (!option) {
            badArguments(command, "unknown option '" + spelling + "'");
            return std::nullopt;
        }
        // Values are stored under the long name, so "-o" and "--output" share one entry and
        // callers must ask for "--output".
        const std::string name(option->name);
        if (!option->takesValue()) {
            if (attached) {
                badArguments(command, spelling + " takes no value");
                return std::nullopt;
            }
            // Takes effect at once, overriding a level set before the command's name, and stays
            // set even if a later argument is refused.
            if (name == "--quiet")
                setVerbosity(Verbosity::Quiet);
            else if (name == "--verbose")
                setVerbosity(Verbosity::Verbose);
            line.values[name] = "";
            continue;
        }
        if (attached) {
            line.values[name] = *attached;
            continue;
        }
        if (i + 1 >= args.size()) {
            badArguments(command, spelling + " needs a value");
            return std::nullopt;
        }
        // The next argument is taken whatever it looks like, so "--output --force" names a file
        // "--force". Stepping `i` keeps it from being parsed again.
        line.values[name] = args[++i];
    }
    return line;
}

std::optional<long> countOption(const CommandLine& line, const std::string& name, long low,
                                long high, long fallback, const char* command) {
    // The fallback is returned without a check against the range.
    if (!line.has(name))
        return fallback;
    const std::optional<long> n = parseCount(line.value(name), low, high);
    if (!n)
        badArguments(command, name + " takes a whole number from " + std::to_string(low) + " to " +
                                  std::to_string(high) + ", not '" + line.value(name) + "'");
    return n;
}

std::string countOf(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

namespace {
// True while the binary data go to standard output, where a summary line would corrupt them.
bool summaryAside = false;
}  // namespace

void printSummary(const std::string& line) {
    if (level == Verbosity::Quiet)
        return;
    if (summaryAside)
        std::fprintf(stderr, "%s\n", line.c_str());
    else
        writeStandardOutput(line + "\n");
}

bool takesBinaryOutput(const std::string& path, const char* command) {
    if (isTerminal(path)) {
        badArguments(command, (path == "-" ? std::string("standard output") : path) +
                                  " is a terminal, which takes no binary data: send it to a "
                                  "file or a pipe");
        return false;
    }
    // Each accepted path overwrites the choice, so the last one decides; a refused terminal leaves
    // it as it was.
    summaryAside = namesStandardOutput(path);
    return true;
}

bool outputIsAnInput(const std::string& output, const std::vector<std::string>& inputs,
                     const char* command) {
    // A match is reported here without the hint at --help that badArguments() adds, so the caller
    // only has to return the status.
    const auto same = inputAtOutput(output, inputs);
    if (same)
        std::fprintf(stderr, "%s: %s is the same file as the input %s\n", command, output.c_str(),
                     same->c_str());
    return same.has_value();
}

void printDetail(const char* command, const std::string& text) {
    if (level == Verbosity::Verbose)
        std::fprintf(stderr, "%s: %s\n", command, text.c_str());
}

}  // namespace flitool

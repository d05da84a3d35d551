/*
 * Turns the arguments of a command into operands and option values, and holds the wording for bad
 * arguments and failed output in one place. parseCommandLine() only splits and stores text; a
 * number is checked later, when countOption() passes the stored value to parseCount(). Writes to
 * standard output share one saved error number, which writeStandardOutput() sets and
 * finishStandardOutput() reports, so the finishing call has to come last.
 */
#include "tools/flitool/fli_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace flitool {

// Stops at `--`, so a file named --help can still be given after it. Arguments are looked at
// without knowing the options, so `-o --help` asks for help as well.
bool wantsHelp(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

std::optional<long> parseCount(const std::string& text, long low, long high) {
    // strtol() would accept these leading characters, so they are refused first; a negative number
    // therefore fails whatever `low` is.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // errno catches a number too large for long, and `*end` catches trailing text: for "12x"
    // strtol() stops at the x.
    if (errno || *end != '\0' || v < low || v > high)
        return std::nullopt;
    return v;
}

namespace {
// 0 while no write has failed; the first failure is kept and later ones do not replace it.
int stdoutErrno = 0;
}  // namespace

void writeStandardOutput(const std::string& text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && stdoutErrno == 0)
        stdoutErrno = errno ? errno : EIO;
}

bool finishStandardOutput() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout))
        return true;
    // A failed flush explains itself through errno. If the flush succeeded but the stream's error
    // flag is set, an earlier write failed and its saved reason is used; EIO serves when neither
    // left one.
    const int why = !flushed && errno ? errno : stdoutErrno ? stdoutErrno : EIO;
    std::fprintf(stderr, "flitool: cannot write to standard output: %s\n", std::strerror(why));
    return false;
}

int badArguments(const char* command, const std::string& why, const char* usage) {
    std::fprintf(stderr, "%s: %s\n\n%s", command, why.c_str(), usage);
    return kExitBadArguments;
}

// The result points into `line`, which must outlive it.
const std::string* oneOperand(const CommandLine& line, const char* name, const char* command,
                              const char* usage) {
    if (line.operands.size() == 1)
        return &line.operands[0];
    badArguments(command,
                 line.operands.empty() ? std::string(name) + " is missing"
                                       : "extra operand '" + line.operands[1] + "'",
                 usage);
    return nullptr;
}

std::optional<CommandLine> parseCommandLine(const Args& args,
                                            std::initializer_list<OptionSpec> options,
                                            const char* command, const char* usage) {
    // An alias resolves to the whole spec, so a value given with `-o` is stored under the option's
    // main name.
    auto find = [&](const std::string& spelling) -> const OptionSpec* {
        for (const OptionSpec& o : options) {
            if (o.name == spelling)
                return &o;
            for (const std::string& alias : o.aliases)
                if (alias == spelling)
                    return &o;
        }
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
        if (a == "--") {
            operandsOnly = true;
            continue;
        }
        // Only a long option is split at '=': `--delay=70` gives the spelling --delay and the
        // value 70, and `--delay=` an empty value, while `-o=x` is looked up whole.
        const std::size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        const std::string spelling = a.substr(0, equals);
        const OptionSpec* option = find(spelling);
        if (!option) {
            badArguments(command, "unknown option '" + spelling + "'", usage);
            return std::nullopt;
        }
        if (equals != std::string::npos) {
            line.values[option->name] = a.substr(equals + 1);
            continue;
        }
        if (i + 1 >= args.size()) {
            badArguments(command, spelling + " needs a value", usage);
            return std::nullopt;
        }
        // The next argument is taken whatever it looks like, even `--`, and the increment keeps it
        // from being parsed again.
        line.values[option->name] = args[++i];
    }
    return line;
}

// `fallback` is returned without a range check, so an empty result can only mean a bad value.
std::optional<long> countOption(const CommandLine& line, const std::string& name, long low,
                                long high, long fallback, const char* command) {
    if (!line.has(name))
        return fallback;
    const std::optional<long> n = parseCount(line.value(name), low, high);
    if (!n)
        std::fprintf(stderr, "%s: %s takes a whole number from %ld to %ld, not '%s'\n", command,
                     name.c_str(), low, high, line.value(name).c_str());
    return n;
}

}  // namespace flitool

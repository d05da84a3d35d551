// Helpers of the flitool tests: temporary folders, files, report lines, and
// running the binary. The test folders of flitool share this folder, so that
// they depend on it and not on each other.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace flitool::testing {

// Whether this build runs under the address checker, whose own limits some
// tests have to allow for.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Two pictures (anything with `pixels` and `palette`, and a size where it has
// one) compared so that a failure says what differs: how many pixels, the
// first of them, the first palette level.
template <typename Picture>
::testing::AssertionResult samePicture(const Picture& got, const Picture& want) {
    if constexpr (requires { got.width; }) {
        if (got.width != want.width || got.height != want.height)
            return ::testing::AssertionFailure() << got.width << "x" << got.height << ", expected "
                                                 << want.width << "x" << want.height;
    }
    if (got.pixels.size() != want.pixels.size())
        return ::testing::AssertionFailure()
               << got.pixels.size() << " pixels, expected " << want.pixels.size();
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        if (got.pixels[i] != want.pixels[i] && differing++ == 0)
            first = i;
    }
    if (differing > 0)
        return ::testing::AssertionFailure()
               << differing << " pixels differ, the first at " << first << ": "
               << int{got.pixels[first]} << ", expected " << int{want.pixels[first]};
    for (std::size_t k = 0; k < got.palette.size(); ++k) {
        if (got.palette[k] != want.palette[k])
            return ::testing::AssertionFailure()
                   << "palette level " << k << " (entry " << k / 3 << "): " << int{got.palette[k]}
                   << ", expected " << int{want.palette[k]};
    }
    return ::testing::AssertionSuccess();
}

inline std::filesystem::path freshDir(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "flitool_tests" /
                                (std::string(info->test_suite_name()) + "." + info->name()) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir.parent_path());
    return dir;
}

inline std::filesystem::path writeFile(const std::filesystem::path& path,
                                       const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The lines of `text` that start with `prefix`, without it.
inline std::vector<std::string> linesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line.substr(prefix.size()));
        at = end + 1;
    }
    return out;
}

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line and returns its status and what it wrote on
// the shell's standard output (redirections inside `command` decide what
// that is).
inline ToolRun shell(const std::string& command) {
    ToolRun r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        r.output.append(buf, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Runs the flitool binary with `args`, as a shell command line.
inline ToolRun flitool(const std::string& args) {
    return shell(std::string(FLITOOL_BINARY) + " " + args + " 2>&1");
}

}  // namespace flitool::testing

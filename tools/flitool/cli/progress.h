// The progress line of long commands: "flitool export: frame 12 of 384" on
// standard error, rewritten in place and cleared at the end. Shown only when
// standard error is a terminal and the work has many frames.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace flitool {

// Fewer frames than this finish too soon for a progress line to help.
inline constexpr std::size_t kProgressMinFrames = 50;

class Progress {
  public:
    // Shown on `out` when `show`; see progressShown() for the usual choice.
    Progress(const char* command, std::size_t total, bool show, std::FILE* out = stderr);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of the frames are finished.
    void update(std::size_t done);
    // Clears the line; the next message starts on a clean line.
    void clear();

  private:
    std::string command_;
    std::size_t total_;
    bool show_;
    std::FILE* out_;
    std::size_t lastPercent_ = 101;
    std::size_t width_ = 0;
};

// Whether standard error is a terminal, `total` frames are many and
// neither --quiet nor --verbose was given.
bool progressShown(std::size_t total);

}  // namespace flitool

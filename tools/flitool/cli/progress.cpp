#include "tools/flitool/cli/progress.h"

#include <unistd.h>

#include <algorithm>

#include "tools/flitool/cli/command_line.h"

namespace flitool {

Progress::Progress(const char* command, std::size_t total, bool show, std::FILE* out)
    : command_(command), total_(total), show_(show && total > 0), out_(out) {}

Progress::~Progress() {
    clear();
}

void Progress::update(std::size_t done) {
    if (!show_)
        return;
    // One rewrite per percent keeps a slow terminal from slowing the work.
    const std::size_t percent = done * 100 / total_;
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    const std::string text = command_ + ": frame " + std::to_string(done) + " of " +
                             std::to_string(total_) + " (" + std::to_string(percent) + " %)";
    std::fprintf(out_, "\r%s", text.c_str());
    // A shorter line must not leave the tail of a longer one.
    if (text.size() < width_)
        std::fprintf(out_, "%*s\r%s", static_cast<int>(width_ - text.size()), "", text.c_str());
    width_ = std::max(width_, text.size());
    std::fflush(out_);
}

void Progress::clear() {
    if (!show_ || width_ == 0)
        return;
    std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(out_);
    width_ = 0;
    lastPercent_ = 101;
}

bool progressShown(std::size_t total) {
    // --verbose writes a line a picture, which would land in the middle of
    // the progress line; those lines show the progress themselves.
    return verbosity() == Verbosity::Normal && total >= kProgressMinFrames &&
           isatty(STDERR_FILENO) == 1;
}

}  // namespace flitool

// Input files as flitool reads them: regular files only, never more of one
// than its format can use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flitool {

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a regular file; anything else (a pipe, a device, a folder) is
    // refused as "not a regular file" without waiting for a writer.
    bool open(const std::string& path, std::string& error);
    std::uint64_t size() const { return size_; }
    // Appends up to `count` further bytes to `out`, fewer only at the end
    // of the file.
    bool readMore(std::vector<std::uint8_t>& out, std::size_t count, std::string& error);

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The whole of a regular file of at most `maxBytes`, as long as it was when
// opened; a longer file is refused, `error` saying it is "larger than " +
// `limit`.
std::optional<std::vector<std::uint8_t>> readInputFile(const std::string& path,
                                                       std::size_t maxBytes,
                                                       const std::string& limit,
                                                       std::string& error);

}  // namespace flitool

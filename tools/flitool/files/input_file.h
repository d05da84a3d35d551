// Input files as flitool reads them: regular files, or standard input as
// "-", never more of one than its format can use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/flitool/files/input_bytes.h"

namespace flitool {

// From this size on, a regular file is mapped rather than read: below it
// the mapping's own cost (the calls to map, guard and unmap it) is about
// the copy it saves, or more (bench/fli/load_bench.cpp).
inline constexpr std::size_t kMapFrom = std::size_t{1} << 20;

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a regular file; anything else (a pipe, a device, a folder) is
    // refused as "not a regular file" without waiting for a writer. "-" is
    // standard input, whatever it is: a regular file from where it stands,
    // else a stream, whose bytes are kept as they come, so that every open
    // of "-" reads the same bytes from the first.
    bool open(const std::string& path, std::string& error);
    // False for a stream: its size is not known until it has been read.
    bool sized() const { return sized_; }
    std::uint64_t size() const { return size_; }
    // Appends up to `count` further bytes to `out`, fewer only at the end
    // of the file.
    bool readMore(std::vector<std::uint8_t>& out, std::size_t count, std::string& error);
    // Maps the first `count` bytes of the file, fewer only at its end, when
    // it is a regular file opened by name, `count` is at least `mapFrom`
    // and the system maps it; false, with `out` untouched, otherwise.
    bool mapFromStart(std::size_t count, InputBytes& out, std::size_t mapFrom = kMapFrom);
    // The first `count` bytes of the file, fewer only at its end: mapped
    // as mapFromStart maps them, else read. What readMore has read so far
    // does not count.
    bool readFromStart(std::size_t count, InputBytes& out, std::string& error,
                       std::size_t mapFrom = kMapFrom);
    // Reads to the end without keeping anything and says how many bytes
    // that was. A later open of a stream then has only the bytes read
    // before to give.
    bool countRest(std::uint64_t& count, std::string& error);

  private:
    int fd_ = -1;
    bool standard_ = false;
    bool sized_ = true;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

// Reserves room for `count` bytes that reads are about to fill, laid out
// so that filling it costs few page faults.
void reserveForReading(std::vector<std::uint8_t>& bytes, std::size_t count);

// The whole of a file of at most `maxBytes`, as long as it was when
// opened; a longer file or stream is refused, `error` saying it is "larger
// than " + `limit`.
std::optional<std::vector<std::uint8_t>> readInputFile(const std::string& path,
                                                       std::size_t maxBytes,
                                                       const std::string& limit,
                                                       std::string& error);
// The same, mapped where readFromStart maps it; its owner checks
// shortened() once it has used the bytes.
std::optional<InputBytes> readInputBytes(const std::string& path, std::size_t maxBytes,
                                         const std::string& limit, std::string& error,
                                         std::size_t mapFrom = kMapFrom);

}  // namespace flitool

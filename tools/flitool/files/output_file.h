// Output files that appear whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flitool {

// One output on its way to its name. A symlink is followed to the file it
// names, unless it lies in a sticky world-writable folder and belongs
// neither to us nor to the folder's owner (the rule the kernel applies to
// such links). A regular file, or a name not yet taken, is written to a
// temporary file that commit() puts in place in one step: an unnamed one
// (O_TMPFILE) where the file system has them, else a hidden `.NAME.XXXXXX`
// beside the output (NAME shortened where the name would be too long),
// which every signal that ends the process by default removes. A replaced
// file's mode, and its owner where we may set it, go to the new file.
// Anything else (a device, a pipe) is written directly and never replaced.
// "-" is standard output.
// Until commit() succeeds the old file stays as it was; a failed or
// abandoned output leaves nothing.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // `unnamedTemporary` false always takes the hidden named file (tests).
    bool open(const std::string& path, std::string& error, bool unnamedTemporary = true);
    bool write(std::span<const std::uint8_t> bytes, std::string& error);
    bool commit(std::string& error);

    // The named temporary file, when one is in use; empty otherwise.
    const std::string& temporaryName() const { return temporary_; }

  private:
    void discard();

    int fd_ = -1;
    bool direct_ = false;
    bool unnamed_ = false;
    std::string target_;     // the output with symlinks followed
    std::string temporary_;  // the hidden named temporary file
};

// Whether a symlink owned by `linkOwner` in a folder of `folderMode` owned
// by `folderOwner` may be followed by `follower`.
bool mayFollowLink(uid_t linkOwner, mode_t folderMode, uid_t folderOwner, uid_t follower);

// Writes `bytes` as one OutputFile. On failure `error` says why.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string& error);

// The first of `inputs` that is the same file as `output`, if any; "-" is
// standard output as the output, standard input as an input.
std::optional<std::string> inputAtOutput(const std::string& output,
                                         const std::vector<std::string>& inputs);

// Whether `path` ("-", /dev/stdout, /dev/fd/1 or a name of the same file)
// is standard output.
bool namesStandardOutput(const std::string& path);

// Whether `path`, or the descriptor that "-", /dev/stdout, /dev/fd/N and
// the like stand for, is a terminal.
bool isTerminal(const std::string& path);

}  // namespace flitool

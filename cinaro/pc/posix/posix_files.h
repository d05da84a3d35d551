// The file layer's host interface over POSIX descriptors.
#pragma once

#include "cinaro/pc/dos_files.h"

namespace cinaro {

// Files of the host through POSIX descriptors. Only regular files open: a
// directory, a FIFO or a device counts as a name that cannot be opened.
class PosixFileSystem final : public FileSystem {
  public:
    FileHandle open(const char* name, std::uint8_t accessMode) override;
    FileHandle create(const char* name) override;
    bool close(FileHandle handle) override;
    std::int32_t transfer(FileHandle handle, BlockFunction function, std::uint8_t* buffer,
                          std::uint16_t count) override;
    std::int64_t seek(FileHandle handle, std::int32_t offset, std::uint8_t origin) override;
    bool remove(const char* name) override;
    bool rename(const char* oldName, const char* newName) override;
};

}  // namespace cinaro

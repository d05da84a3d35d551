// The player's file layer: DOS-style handles and calls over the host's
// files. A handle of 0 always means "no file"; functions report failure
// through their results and print nothing. The calls that the player does
// not make are in spare_routines.h.
#pragma once

#include <cstdint>
#include <span>

namespace cinaro {

using FileHandle = std::uint16_t;
inline constexpr FileHandle kNoFile = 0;

// Access modes of an open, as DOS numbers them.
inline constexpr std::uint8_t kAccessRead = 0;
inline constexpr std::uint8_t kAccessWrite = 1;
inline constexpr std::uint8_t kAccessReadWrite = 2;

// Seek origins, as DOS numbers them.
inline constexpr std::uint8_t kSeekStart = 0;
inline constexpr std::uint8_t kSeekCurrent = 1;
inline constexpr std::uint8_t kSeekEnd = 2;

// The two transfer functions of fileBlockIo, by their DOS function numbers.
enum class BlockFunction : std::uint8_t { Read = 0x3F, Write = 0x40 };

// Largest piece that one host transfer call moves.
inline constexpr std::int32_t kBlockPiece = 0xC000;

// The host's file interface, one call for each DOS file function the layer
// stands on: cinaro/pc/posix implements it over the host's files,
// cinaro/pc/scripted in memory.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // A handle, or kNoFile when the name cannot be opened.
    virtual FileHandle open(const char* name, std::uint8_t accessMode) = 0;
    // Creates or truncates the file and opens it for reading and writing.
    virtual FileHandle create(const char* name) = 0;
    virtual bool close(FileHandle handle) = 0;
    // Moves at most kBlockPiece bytes; fewer only at the end of the file
    // (or a full disk). -1 on an error before anything moved.
    virtual std::int32_t transfer(FileHandle handle, BlockFunction function, std::uint8_t* buffer,
                                  std::uint16_t count) = 0;
    // The new position, or -1.
    virtual std::int64_t seek(FileHandle handle, std::int32_t offset, std::uint8_t origin) = 0;
    virtual bool remove(const char* name) = 0;
    virtual bool rename(const char* oldName, const char* newName) = 0;
};

FileHandle fileOpen(FileSystem& files, const char* name, std::uint8_t accessMode);
void fileClose(FileSystem& files, FileHandle handle);
void fileCloseIfOpen(FileSystem& files, FileHandle handle);

// Moves `count` bytes in pieces of at most kBlockPiece and returns how many
// moved; a total below `count` tells an error or the end of the file. Never
// moves more than `buffer` holds.
std::int32_t fileBlockIo(FileSystem& files, FileHandle handle, std::span<std::uint8_t> buffer,
                         std::int32_t count, BlockFunction function);

// The new position as DOS reports it (32 bits), or -1.
std::int32_t fileSeek(FileSystem& files, FileHandle handle, std::int32_t offset,
                      std::uint8_t origin);

}  // namespace cinaro

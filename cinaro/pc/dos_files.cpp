/*
 * Passes the player's file calls to a FileSystem, splitting long transfers into pieces and
 * narrowing seek positions to 32 bits.
 */
#include "cinaro/pc/dos_files.h"

#include <algorithm>

namespace cinaro {

FileHandle fileOpen(FileSystem& files, const char* name, std::uint8_t accessMode) {
    return files.open(name, accessMode);
}

void fileClose(FileSystem& files, FileHandle handle) {
    files.close(handle);
}

void fileCloseIfOpen(FileSystem& files, FileHandle handle) {
    if (handle != kNoFile) {
        fileClose(files, handle);
    }
}

std::int32_t fileBlockIo(FileSystem& files, FileHandle handle, std::span<std::uint8_t> buffer,
                         std::int32_t count, BlockFunction function) {
    std::int32_t total = 0;
    std::int32_t remaining = count;
    std::size_t at = 0;
    while (remaining > 0) {
        std::int32_t piece = std::min(remaining, kBlockPiece);
        // A count larger than the buffer ends as a short transfer at its end.
        std::size_t room = buffer.size() - at;
        // With count 60000 and a 50000-byte buffer, the first piece asks for 49152 bytes and the
        // second, 10848 long, is cut to the 848 that fit.
        auto asked = static_cast<std::uint16_t>(std::min(static_cast<std::size_t>(piece), room));
        if (asked == 0) {
            break;
        }
        std::int32_t moved = files.transfer(handle, function, buffer.data() + at, asked);
        if (moved < 0) {
            break;
        }
        total += moved;
        remaining -= moved;
        // Compared with piece, not asked, so a piece cut short by the buffer also ends the loop
        // and at never passes buffer.size().
        if (moved != piece) {
            break;
        }
        at += static_cast<std::size_t>(piece);
    }
    return total;
}

std::int32_t fileSeek(FileSystem& files, FileHandle handle, std::int32_t offset,
                      std::uint8_t origin) {
    std::int64_t position = files.seek(handle, offset, origin);
    // DOS reports a position in 32 bits; one beyond them cannot be told.
    if (position < 0 || position > 0xFFFFFFFF) {
        return -1;
    }
    // The 32 bits are kept as they are, so position 0x80000000 comes back as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position));
}

}  // namespace cinaro

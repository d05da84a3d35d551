/*
 * Thin wrappers that turn a FileSystem's answers into handles and 1 or 0, and helpers that round a
 * far pointer and copy bytes within both spans.
 */
#include "cinaro/pc/spare_routines.h"

#include <algorithm>

namespace cinaro {

FileHandle fileCreate(FileSystem& files, const char* name) {
    return files.create(name);
}

int fileExists(FileSystem& files, const char* name) {
    FileHandle handle = fileOpen(files, name, kAccessRead);
    if (handle == kNoFile) {
        return 0;
    }
    fileClose(files, handle);
    return 1;
}

int fileDelete(FileSystem& files, const char* name) {
    return files.remove(name) ? 1 : 0;
}

int fileRename(FileSystem& files, const char* oldName, const char* newName) {
    return files.rename(oldName, newName) ? 1 : 0;
}

FarPointer normalizePointerEven(FarPointer p) {
    // The sum is cut back to 16 bits: 0x1235 becomes 0x1236, while 0xFFFF wraps to 0 with no carry
    // into the segment.
    p.offset = static_cast<std::uint16_t>((p.offset + 1u) & ~1u);
    return normalizePointer(p);
}

void copyBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
               std::uint16_t count) {
    std::size_t n = std::min({std::size_t{count}, source.size(), destination.size()});
    for (std::size_t i = 0; i < n; ++i) {
        destination[i] = source[i];
    }
}

void copyEvenBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                   std::uint16_t byteCount) {
    // Halving the smallest limit drops an odd byte: a count of 7 with 5 source bytes and room for
    // 8 moves 2 words.
    std::size_t words = std::min({std::size_t{byteCount}, source.size(), destination.size()}) / 2;
    for (std::size_t w = 0; w < words; ++w) {
        destination[2 * w] = source[2 * w];
        destination[2 * w + 1] = source[2 * w + 1];
    }
}

}  // namespace cinaro

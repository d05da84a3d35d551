// Routines of the machine layer that the player does not use: the file
// calls it never makes (create, exists, delete, rename) and the far-memory
// helpers. They complete the layer as it is laid down and have tests of
// their own.
#pragma once

#include <cstdint>
#include <span>

#include "cinaro/pc/dos_files.h"
#include "cinaro/pc/far_pointer.h"

namespace cinaro {

// Creates or truncates the named file; a handle, or kNoFile.
FileHandle fileCreate(FileSystem& files, const char* name);
// 1 when the name opens for reading, else 0.
int fileExists(FileSystem& files, const char* name);
// 1 on success, else 0.
int fileDelete(FileSystem& files, const char* name);
int fileRename(FileSystem& files, const char* oldName, const char* newName);

// Rounds the offset up to even (in 16 bits), then normalises.
FarPointer normalizePointerEven(FarPointer p);

// Copy forward from the first byte, with no guard against overlap: an area
// copied onto itself a few bytes further on repeats its first bytes. Never
// moves more than both areas hold.
void copyBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
               std::uint16_t count);
// Copies count / 2 words: the byte count rounded down to even.
void copyEvenBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                   std::uint16_t byteCount);

}  // namespace cinaro

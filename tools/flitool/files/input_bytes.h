// The bytes of an input file as the readers see them: read into memory, or
// mapped straight from the page cache, and in both cases read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace flitool {

// Said of a file whose bytes changed under a reader, after the file's name.
inline constexpr const char* kChangedWhileRead = "changed while it was being read";

class InputBytes {
  public:
    InputBytes() = default;
    explicit InputBytes(std::vector<std::uint8_t> read) : read_(std::move(read)) {}
    // Maps the first `length` bytes of the regular file `fd`. Empty, and
    // not mapped(), when the system will not map it.
    static InputBytes map(int fd, std::size_t length);

    InputBytes(InputBytes&& other) noexcept;
    InputBytes& operator=(InputBytes&& other) noexcept;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();

    const std::uint8_t* data() const { return mapped_ ? mapped_ : read_.data(); }
    std::size_t size() const { return mapped_ ? length_ : read_.size(); }
    bool empty() const { return size() == 0; }
    std::span<const std::uint8_t> span() const { return {data(), size()}; }
    operator std::span<const std::uint8_t>() const { return span(); }

    // The read buffer itself, for a caller that keeps a vector; empty
    // for a mapping.
    std::vector<std::uint8_t> takeRead() { return std::move(read_); }
    // Keeps only the first `count` bytes in view; the memory stays held.
    void keepFirst(std::size_t count);

    bool mapped() const { return mapped_ != nullptr; }
    // The memory held for the bytes: a mapping's length, or what the read
    // buffer has room for.
    std::size_t held() const { return mapped_ ? mappedLength_ : read_.capacity(); }
    // True once a read of a mapped file met a page past the file's new
    // end: from that page on the bytes read as zeros. Costs a load, for a
    // check after each frame where the frames are many and fast.
    bool faulted() const;
    // faulted(), or the file is now shorter than the bytes in view: the
    // part of the page at the new end behind it reads as zeros without a
    // fault. Costs a system call. A reader checks this once it has used
    // the bytes, and fails.
    bool shortened() const;

  private:
    void release();

    std::vector<std::uint8_t> read_;
    const std::uint8_t* mapped_ = nullptr;
    std::size_t length_ = 0;        // in view
    std::size_t mappedLength_ = 0;  // mapped
    int guard_ = -1;                // the mapping's place among the guarded ones
    int fd_ = -1;                   // the file mapped, to see how long it is now
};

}  // namespace flitool

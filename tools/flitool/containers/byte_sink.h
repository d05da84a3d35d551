// Where a container writer's bytes go: a buffer in memory or a file
// descriptor, written in order and never sought, so that a pipe will do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flitool::containers {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // All of `bytes`, or false with why in `error`.
    virtual bool write(std::span<const std::uint8_t> bytes, std::string& error) = 0;
};

class BufferSink final : public ByteSink {
  public:
    bool write(std::span<const std::uint8_t> bytes, std::string& error) override;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Writes to a descriptor it does not own, through short writes and
// interrupted calls.
class FdSink final : public ByteSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(std::span<const std::uint8_t> bytes, std::string& error) override;

  private:
    int fd_;
};

}  // namespace flitool::containers

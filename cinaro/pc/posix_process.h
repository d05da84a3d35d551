// The process of the real program: standard output, the heap, exit.
#pragma once

#include <memory>
#include <vector>

#include "cinaro/pc/machine.h"

namespace cinaro {

class PosixProcess final : public Process {
  public:
    void write(std::string_view text) override;
    void* allocate(std::size_t bytes) override;
    [[noreturn]] void exit(int status) override;

  private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

}  // namespace cinaro

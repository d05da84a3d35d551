#include "cinaro/pc/posix_process.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace cinaro {

void PosixProcess::write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Messages reach a pipe in the order they were given, also when the
    // program dies after them.
    std::fflush(stdout);
}

void* PosixProcess::allocate(std::size_t bytes) {
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[bytes == 0 ? 1 : bytes]);
    if (!block) {
        return nullptr;
    }
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
}

void PosixProcess::exit(int status) {
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace cinaro

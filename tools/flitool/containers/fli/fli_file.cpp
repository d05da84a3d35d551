#include "tools/flitool/containers/fli/fli_file.h"

#include <algorithm>

#include "tools/flitool/files/input_file.h"

namespace flitool {

bool readFli(const std::string& path, LoadedFli& out, std::string& error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    out.fileSize = in.size();
    out.bytes.clear();
    // The walk itself says when it needs more: it stops for want of bytes
    // (a frame header or a frame's bytes cut short) while the file has more.
    // Each read doubles what is held, so a frame walk costs at most twice
    // the bytes it reaches.
    std::size_t want = std::size_t{1} << 16;
    for (;;) {
        if (!in.readMore(out.bytes, want - out.bytes.size(), error))
            return false;
        // A file that grew since it was opened is read as it was.
        if (out.bytes.size() > out.fileSize)
            out.bytes.resize(static_cast<std::size_t>(out.fileSize));
        out.scan = cinaro::scanFli(out.bytes);
        using cinaro::ReaderCheck;
        const bool starved = out.scan.failedCheck == ReaderCheck::HeaderBytes ||
                             out.scan.failedCheck == ReaderCheck::FrameHeaderBytes ||
                             out.scan.failedCheck == ReaderCheck::FrameBytes;
        if (!starved || out.bytes.size() < want)
            break;
        // The header bounds what the walk can reach: the buffer is made
        // that large once, as far as the file goes, and never moved.
        if (out.scan.header && out.bytes.capacity() == out.bytes.size()) {
            const std::uint64_t reach =
                cinaro::kFliHeaderSize + std::uint64_t{out.scan.framesExpected} *
                                             static_cast<std::uint64_t>(cinaro::kMaxFrameSize);
            out.bytes.reserve(static_cast<std::size_t>(std::min(reach, out.fileSize)));
        }
        want *= 2;
    }
    if (!out.scan.stop)
        out.scan.bytesAfter += static_cast<std::size_t>(out.fileSize - out.bytes.size());
    return true;
}

std::unique_ptr<LoadedFli> loadFli(const std::string& path, const char* command) {
    std::string error;
    auto loaded = std::make_unique<LoadedFli>();
    if (!readFli(path, *loaded, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
        return nullptr;
    }
    if (!loaded->scan.header) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), loaded->scan.stop->c_str());
        return nullptr;
    }
    return loaded;
}

}  // namespace flitool

#include "tools/flitool/containers/fli/fli_file.h"

#include <algorithm>

#include "tools/flitool/files/input_file.h"

namespace flitool {

bool readFli(const std::string& path, LoadedFli& out, std::string& error) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    out.bytes.clear();
    // The walk itself says when it needs more: it stops for want of bytes
    // (a frame header or a frame's bytes cut short) while the file has more.
    // Each read doubles what is held, so a frame walk costs at most twice
    // the bytes it reaches.
    std::size_t want = std::size_t{1} << 16;
    for (;;) {
        if (!in.readMore(out.bytes, want - out.bytes.size(), error))
            return false;
        out.scan = cinaro::scanFli(out.bytes);
        using cinaro::ReaderCheck;
        const bool starved = out.scan.failedCheck == ReaderCheck::HeaderBytes ||
                             out.scan.failedCheck == ReaderCheck::FrameHeaderBytes ||
                             out.scan.failedCheck == ReaderCheck::FrameBytes;
        if (!starved || out.bytes.size() < want)
            break;
        // The header bounds what the walk can reach: the buffer of a file
        // is made that large once, as far as the file goes, and never
        // moved. A stream's grows as it comes.
        if (out.scan.header && in.sized() && out.bytes.capacity() == out.bytes.size()) {
            const std::uint64_t reach =
                cinaro::kFliHeaderSize + std::uint64_t{out.scan.framesExpected} *
                                             static_cast<std::uint64_t>(cinaro::kMaxFrameSize);
            reserveForReading(out.bytes, static_cast<std::size_t>(std::min(reach, in.size())));
        }
        want *= 2;
    }
    std::uint64_t rest = 0;
    if (!in.countRest(rest, error))
        return false;
    out.fileSize = out.bytes.size() + rest;
    if (!out.scan.stop)
        out.scan.bytesAfter += static_cast<std::size_t>(rest);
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

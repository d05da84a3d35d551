#include "tools/flitool/containers/fli/fli_file.h"

#include <algorithm>

#include "tools/flitool/files/input_file.h"

namespace flitool {

namespace {

using cinaro::ReaderCheck;

bool starved(const FliScan& scan) {
    return scan.failedCheck == ReaderCheck::HeaderBytes ||
           scan.failedCheck == ReaderCheck::FrameHeaderBytes ||
           scan.failedCheck == ReaderCheck::FrameBytes;
}

// A stream: the walk itself says when it needs more. It stops for want of
// bytes (a frame header or a frame's bytes cut short) while the stream has
// more. Each read doubles what is held, so a frame walk costs at most twice
// the bytes it reaches.
bool readStream(InputFile& in, LoadedFli& out, std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::size_t want = std::size_t{1} << 16;
    for (;;) {
        if (!in.readMore(bytes, want - bytes.size(), error))
            return false;
        out.scan = cinaro::scanFli(bytes);
        if (!starved(out.scan) || bytes.size() < want)
            break;
        want *= 2;
    }
    // The frames point into the buffer, which the move keeps where it is.
    out.bytes = InputBytes(std::move(bytes));
    return true;
}

// A file of known size: the header bounds what the walk can reach, and
// that much of the file, as far as the file goes, is read or mapped once.
// The view then ends where the walk did.
bool readSized(InputFile& in, LoadedFli& out, std::string& error, std::size_t mapFrom) {
    std::vector<std::uint8_t> head;
    if (!in.readMore(head, cinaro::kFliHeaderSize, error))
        return false;
    const FliScan first = cinaro::scanFli(head);
    const std::uint64_t reach =
        first.header
            ? cinaro::kFliHeaderSize + std::uint64_t{first.framesExpected} *
                                           static_cast<std::uint64_t>(cinaro::kMaxFrameSize)
            : head.size();
    if (!in.readFromStart(static_cast<std::size_t>(std::min(reach, in.size())), out.bytes, error,
                          mapFrom))
        return false;
    out.scan = cinaro::scanFli(out.bytes);
    if (!starved(out.scan)) {
        std::size_t end = out.scan.frames.empty()
                              ? cinaro::kFliHeaderSize
                              : out.scan.frames.back().offset + out.scan.frames.back().bytes.size();
        // A frame header that fails its checks is part of the walk.
        if (out.scan.failedCheck == ReaderCheck::FrameMagic ||
            out.scan.failedCheck == ReaderCheck::FrameSize)
            end += cinaro::kFrameHeaderSize;
        if (!out.scan.header)
            end = out.bytes.size();
        out.scan.bytesAfter -= std::min(out.scan.bytesAfter, out.bytes.size() - end);
        out.bytes.keepFirst(end);
    }
    return true;
}

}  // namespace

bool readFli(const std::string& path, LoadedFli& out, std::string& error, std::size_t mapFrom) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    out.bytes = InputBytes();
    if (!(in.sized() ? readSized(in, out, error, mapFrom) : readStream(in, out, error)))
        return false;
    if (out.bytes.shortened()) {
        error = kChangedWhileRead;
        return false;
    }
    // What lies behind the bytes kept is counted, never read: a file's by
    // its size, a stream's by reading it to its end.
    std::uint64_t rest = in.size() - std::min<std::uint64_t>(in.size(), out.bytes.size());
    if (!in.sized() && !in.countRest(rest, error))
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

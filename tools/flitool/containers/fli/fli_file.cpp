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

// How far into `in` the frame walk of a file with `scan`'s header can reach.
std::size_t walkReach(const FliScan& scan, const InputFile& in) {
    const std::uint64_t reach =
        cinaro::kFliHeaderSize +
        std::uint64_t{scan.framesExpected} * static_cast<std::uint64_t>(cinaro::kMaxFrameSize);
    return static_cast<std::size_t>(std::min(reach, in.size()));
}

// Read as the walk goes: it stops for want of bytes (a frame header or a
// frame's bytes cut short) while the file has more. Each read doubles what
// is held, so a frame walk costs at most twice the bytes it reaches.
// `bytes` holds what was read before.
bool readGrowing(InputFile& in, std::vector<std::uint8_t> bytes, LoadedFli& out,
                 std::string& error) {
    std::size_t want = std::size_t{1} << 16;
    for (;;) {
        if (!in.readMore(bytes, want - std::min(want, bytes.size()), error))
            return false;
        out.scan = cinaro::scanFli(bytes);
        if (!starved(out.scan) || bytes.size() < want)
            break;
        // The header bounds what the walk can reach: the buffer of a file
        // is made that large once, as far as the file goes, and never
        // moved. A stream's grows as it comes.
        if (out.scan.header && in.sized() && bytes.capacity() == bytes.size())
            reserveForReading(bytes, walkReach(out.scan, in));
        want *= 2;
    }
    // The frames point into the buffer, which the move keeps where it is.
    out.bytes = InputBytes(std::move(bytes));
    return true;
}

// Where the walk ended, the view ends: the bytes behind it are counted as
// the file's tail, and no later change to them matters.
void endView(LoadedFli& out) {
    if (starved(out.scan))
        return;
    std::size_t end = out.scan.frames.empty()
                          ? cinaro::kFliHeaderSize
                          : out.scan.frames.back().offset + out.scan.frames.back().bytes.size();
    // A frame header that fails its checks is part of the walk.
    if (out.scan.failedCheck == ReaderCheck::FrameMagic ||
        out.scan.failedCheck == ReaderCheck::FrameSize)
        end += cinaro::kFrameHeaderSize;
    out.scan.bytesAfter -= std::min(out.scan.bytesAfter, out.bytes.size() - end);
    out.bytes.keepFirst(end);
}

// A file of known size is mapped as far as its header lets the walk reach,
// and as far as the file goes, when that is large enough, and left to
// finishWalk to walk; the view then ends where the walk did. Else, and for
// a stream, it is read as the walk goes.
bool readWalked(InputFile& in, LoadedFli& out, std::string& error, std::size_t mapFrom,
                bool walkLater) {
    std::vector<std::uint8_t> head;
    if (!in.readMore(head, cinaro::kFliHeaderSize, error))
        return false;
    const FliScan first = cinaro::scanFli(head);
    if (!first.header || !in.sized())
        return readGrowing(in, std::move(head), out, error);
    if (!in.mapFromStart(walkReach(first, in), out.bytes, mapFrom))
        return readGrowing(in, std::move(head), out, error);
    // A walk of its own asks for the bytes ahead; one in the caller's pass
    // has them come with the caller's reads.
    out.walk.emplace(out.bytes, /*readAhead=*/!walkLater);
    out.scan.header = out.walk->scan().header;
    return true;
}

// What lies behind the bytes read is counted, never read: a file's by its
// size, a stream's by reading it to its end.
bool countTail(InputFile& in, LoadedFli& out, std::string& error) {
    std::uint64_t rest = in.size() - std::min<std::uint64_t>(in.size(), out.bytes.size());
    if (!in.sized() && !in.countRest(rest, error))
        return false;
    out.fileSize = out.bytes.size() + rest;
    if (!out.scan.stop)
        out.scan.bytesAfter += static_cast<std::size_t>(rest);
    return true;
}

}  // namespace

bool readFli(const std::string& path, LoadedFli& out, std::string& error, std::size_t mapFrom,
             bool walkLater) {
    InputFile in;
    if (!in.open(path, error))
        return false;
    out.bytes = InputBytes();
    out.walk.reset();
    if (!readWalked(in, out, error, mapFrom, walkLater))
        return false;
    if (out.walk) {
        // Only files of known size are mapped; finishWalk counts the tail.
        out.fileSize = in.size();
        return walkLater || finishWalk(out, error);
    }
    return countTail(in, out, error);
}

bool finishWalk(LoadedFli& fli, std::string& error) {
    if (!fli.walk)
        return true;
    while (fli.walk->step()) {
    }
    fli.scan = fli.walk->take();
    fli.walk.reset();
    endView(fli);
    if (fli.bytes.shortened()) {
        error = kChangedWhileRead;
        return false;
    }
    if (!fli.scan.stop)
        fli.scan.bytesAfter += static_cast<std::size_t>(fli.fileSize - fli.bytes.size());
    return true;
}

std::unique_ptr<LoadedFli> loadFli(const std::string& path, const char* command, bool walkLater) {
    std::string error;
    auto loaded = std::make_unique<LoadedFli>();
    if (!readFli(path, *loaded, error, kMapFrom, walkLater)) {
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

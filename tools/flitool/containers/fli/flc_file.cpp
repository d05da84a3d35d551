/*
 * Loads a FLC file and walks its frames, at once or in step with the caller. loadFlc starts a
 * walker on the bytes it has read and hands it to finishWalk, which steps it to its end, moves the
 * result into `scan` and reports trouble on standard error. A deferred walk returns before that,
 * so the caller must still call finishWalk to get the frames, the warnings and the check for a
 * shortened file.
 */
#include "tools/flitool/containers/fli/flc_file.h"

#include <cstdio>

#include "tools/flitool/files/input_file.h"

namespace flitool {

bool isFlcFamilyFile(const std::string& path) {
    InputFile in;
    std::string error;
    std::vector<std::uint8_t> head;
    // The magic is the 2 bytes behind a 4-byte size field, so 6 bytes decide.
    if (!in.open(path, error) || !in.readMore(head, 6, error) || head.size() < 6)
        return false;
    return cinaro::isFlcFamilyMagic(cinaro::familyMagic(head));
}

std::optional<InputBytes> readFlcBytes(const std::string& path, std::string& error) {
    return readInputBytes(path, kMaxFlcFileBytes, std::to_string(kMaxFlcFileBytes) + " bytes",
                          error);
}

namespace {

// Says what stops the commands in a walk that has ended, and its warnings.
bool walked(const LoadedFlc& loaded, const std::string& path, const char* command) {
    // Comes first, since a file cut short can also make the walk fail, and the scan's own reason
    // would then hide the real cause.
    if (loaded.bytes.shortened()) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), kChangedWhileRead);
        return false;
    }
    if (loaded.scan.state != cinaro::FlcScanState::Read) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), loaded.scan.stop->c_str());
        return false;
    }
    for (const std::string& warning : loaded.scan.warnings)
        std::fprintf(stderr, "%s: %s: warning: %s\n", command, path.c_str(), warning.c_str());
    return true;
}

}  // namespace

std::unique_ptr<LoadedFlc> loadFlc(const std::string& path, const char* command, bool walkLater) {
    std::string error;
    auto bytes = readFlcBytes(path, error);
    if (!bytes) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
        return nullptr;
    }
    auto loaded = std::make_unique<LoadedFlc>();
    loaded->bytes = std::move(*bytes);
    // The walker starts only once the bytes have reached their final place in `loaded`, which
    // stays put when the pointer is returned.
    loaded->walk.emplace(loaded->bytes);
    // Only a mapping is left to the caller to walk, and only past a header
    // the walk has taken.
    if (walkLater && loaded->bytes.mapped() &&
        loaded->walk->scan().state == cinaro::FlcScanState::Read) {
        loaded->scan.state = cinaro::FlcScanState::Read;
        loaded->scan.header = loaded->walk->scan().header;
        return loaded;
    }
    if (!finishWalk(*loaded, path, command))
        return nullptr;
    return loaded;
}

bool finishWalk(LoadedFlc& flc, const std::string& path, const char* command) {
    // No walker is left after loadFlc has done the walk itself, so callers may call this whichever
    // way the file was loaded.
    if (!flc.walk)
        return true;
    while (flc.walk->step()) {
    }
    flc.scan = flc.walk->take();
    flc.walk.reset();
    return walked(flc, path, command);
}

}  // namespace flitool

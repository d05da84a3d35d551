#include "tools/flitool/containers/fli/flc_file.h"

#include <cstdio>

#include "tools/flitool/files/input_file.h"

namespace flitool {

bool isFlcFamilyFile(const std::string& path) {
    InputFile in;
    std::string error;
    std::vector<std::uint8_t> head;
    if (!in.open(path, error) || !in.readMore(head, 6, error) || head.size() < 6)
        return false;
    return cinaro::isFlcFamilyMagic(cinaro::familyMagic(head));
}

std::optional<InputBytes> readFlcBytes(const std::string& path, std::string& error) {
    return readInputBytes(path, kMaxFlcFileBytes, std::to_string(kMaxFlcFileBytes) + " bytes",
                          error);
}

std::unique_ptr<LoadedFlc> loadFlc(const std::string& path, const char* command) {
    std::string error;
    auto bytes = readFlcBytes(path, error);
    if (!bytes) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
        return nullptr;
    }
    auto loaded = std::make_unique<LoadedFlc>();
    loaded->bytes = std::move(*bytes);
    loaded->scan = cinaro::scanFlc(loaded->bytes);
    if (loaded->bytes.shortened()) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), kChangedWhileRead);
        return nullptr;
    }
    if (loaded->scan.state != cinaro::FlcScanState::Read) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), loaded->scan.stop->c_str());
        return nullptr;
    }
    for (const std::string& warning : loaded->scan.warnings)
        std::fprintf(stderr, "%s: %s: warning: %s\n", command, path.c_str(), warning.c_str());
    return loaded;
}

}  // namespace flitool

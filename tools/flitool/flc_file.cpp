/*
 * Recognises FLC-family files by their first six bytes, and loads and scans a whole file for a
 * command, printing any failure under that command's name.
 */
#include "tools/flitool/flc_file.h"

#include <cstdio>
#include <fstream>

#include "tools/flitool/fli_file.h"

namespace flitool {

bool isFlcFamilyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[6] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return false;
    return cinaro::isFlcFamilyMagic(cinaro::familyMagic(head));
}

std::unique_ptr<LoadedFlc> loadFlc(const std::string& path, const char* command) {
    std::string error;
    auto bytes = readWholeFile(path, error);
    if (!bytes) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), error.c_str());
        return nullptr;
    }
    auto loaded = std::make_unique<LoadedFlc>();
    // Moved in before the scan, so whatever the scan refers to lives as long as the result.
    loaded->bytes = std::move(*bytes);
    loaded->scan = cinaro::scanFlc(loaded->bytes);
    // A scan in state Read may still carry a stop, which callers must check for frames cut short.
    if (loaded->scan.state != cinaro::FlcScanState::Read) {
        std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), loaded->scan.stop->c_str());
        return nullptr;
    }
    return loaded;
}

}  // namespace flitool

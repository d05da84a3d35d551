// Reads the pictures of a RAW file (see main.cpp).
#include <cstdio>
#include <cstdlib>

#include "bench/encode/same_bytes/harness.h"
// Reads one picture series into memory, handing the size back through w and h; a file that won't
// open or is too short ends the program with status 2, apart from main's 1 for differences.
std::vector<Frame> loadRaw(const char* path, int& w, int& h) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        std::exit(2);
    }
    int hd[3];
    if (std::fread(hd, 4, 3, f) != 3)
        std::exit(2);
    w = hd[0];
    h = hd[1];
    std::vector<Frame> out(static_cast<std::size_t>(hd[2]));
    for (Frame& fr : out) {
        fr.palette.resize(768);
        fr.pixels.resize(static_cast<std::size_t>(w) * h);
        if (std::fread(fr.palette.data(), 1, 768, f) != 768 ||
            std::fread(fr.pixels.data(), 1, fr.pixels.size(), f) != fr.pixels.size())
            std::exit(2);
    }
    std::fclose(f);
    return out;
}

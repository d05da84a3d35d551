// Build-time generator of the 8x8 character set: reads an uncompressed PSF
// console font of 8-pixel-high glyphs with a Unicode table and writes a C++
// header with one glyph for each code 0-255. The printable ASCII codes take
// the glyph that the font maps to the same Unicode character; every other
// code stays blank.
//
//   make_font8x8 <font.psf> <out.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kPsf1Magic0 = 0x36;
constexpr unsigned char kPsf1Magic1 = 0x04;
constexpr unsigned kPsf1Mode512 = 0x01;
constexpr unsigned kPsf1ModeHasTable = 0x02;
constexpr unsigned kPsf1ModeHasSequences = 0x04;
constexpr std::uint16_t kPsf1Separator = 0xFFFF;
constexpr std::uint16_t kPsf1StartSequence = 0xFFFE;

int fail(const std::string& message) {
    std::fprintf(stderr, "make_font8x8: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return fail("usage: make_font8x8 <font.psf> <out.h>");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        return fail(std::string("cannot read ") + argv[1]);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (data.size() < 4 || data[0] != kPsf1Magic0 || data[1] != kPsf1Magic1) {
        return fail(std::string(argv[1]) + " is not a PSF1 font");
    }
    const unsigned mode = data[2];
    const unsigned height = data[3];
    const std::size_t glyphs = (mode & kPsf1Mode512) ? 512 : 256;
    if (height != 8)
        return fail("the font's glyphs are not 8 pixels high");
    if (!(mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences)))
        return fail("the font has no Unicode table");
    const std::size_t table_at = 4 + glyphs * height;
    if (data.size() < table_at)
        return fail("the font is cut short");

    // The glyph of each of the first 128 Unicode characters, if the font has one.
    std::vector<int> glyph_of(128, -1);
    std::size_t at = table_at;
    for (std::size_t g = 0; g < glyphs; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (at + 2 > data.size())
                return fail("the font's Unicode table is cut short");
            const auto u = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
            at += 2;
            if (u == kPsf1Separator)
                break;
            if (u == kPsf1StartSequence)
                in_sequence = true;
            if (!in_sequence && u < 128 && glyph_of[u] < 0)
                glyph_of[u] = static_cast<int>(g);
        }
    }

    std::string out =
        "// Generated from a console font by make_font8x8; do not edit.\n"
        "#pragma once\n#include <cstdint>\n\n"
        "namespace tavrin::detail {\n\n"
        "// Glyph rows top to bottom, the leftmost pixel in bit 7.\n"
        "inline constexpr std::uint8_t kFont8x8[256][8] = {\n";
    for (int code = 0; code < 256; ++code) {
        const int g = (code >= 0x20 && code < 0x7F) ? glyph_of[code] : -1;
        if (code >= 0x20 && code < 0x7F && g < 0) {
            return fail("the font has no glyph for character " + std::to_string(code));
        }
        out += "    {";
        for (unsigned row = 0; row < 8; ++row) {
            const unsigned bits = g < 0 ? 0 : data[4 + static_cast<std::size_t>(g) * height + row];
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", bits);
            out += hex;
            if (row != 7)
                out += ", ";
        }
        out += "},\n";
    }
    out += "};\n\n}  // namespace tavrin::detail\n";

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    if (!file)
        return fail(std::string("cannot write ") + argv[2]);
    return 0;
}

// The page's side of the format library: one file at a time held in memory,
// its frames found by the reader's walk, each frame decoded onto the picture
// and handed to the script as RGBA. The script decides when a frame is shown.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/colour_levels.h"
#include "cinaro/fli/decoder.h"
#include "cinaro/fli/flc.h"
#include "cinaro/fli/fli.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/palettes/dac_palette.h"
#include "tools/flitool/reports/flc_info.h"
#include "tools/flitool/reports/fli_info.h"
#include "web/src/fli_walk.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define PAGE_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define PAGE_EXPORT extern "C"
#endif

namespace {

enum class Kind : int { None = 0, Fli = 1, Flc = 2 };

// What the page has open. The FLI picture and the DAC last from file to
// file, as on the VGA; a FLC file brings a picture of its own size.
struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

struct Session {
    Kind kind = Kind::None;
    // Filled by the script; malloc, so that a file too large for the page's
    // memory is refused rather than ending the program.
    std::unique_ptr<std::uint8_t[], FreeBytes> data;
    std::size_t length = 0;
    std::uint64_t fileSize = 0;
    cinaro::ScreenBuffers fliScreen;
    flitool::DacPalette dac;
    web::FliWalk fliWalk;
    cinaro::FlcScan flcScan;
    std::optional<cinaro::FlcPicture> flcPicture;
    std::vector<std::uint32_t> rgba;
    std::string text;
};

Session& session() {
    static Session s;
    return s;
}

constexpr std::uint32_t rgbaWord(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Canvas image data is red, green, blue, alpha in memory order.
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | 0xFF000000u;
}

void fillRgba(Session& s) {
    std::array<std::uint32_t, 256> lookup{};
    std::span<const std::uint8_t> pixels;
    if (s.kind == Kind::Fli) {
        const auto& dac = s.dac.levels();
        for (std::size_t i = 0; i < 256; ++i)
            lookup[i] =
                rgbaWord(cinaro::expandDacLevel(dac[3 * i]), cinaro::expandDacLevel(dac[3 * i + 1]),
                         cinaro::expandDacLevel(dac[3 * i + 2]));
        pixels = s.fliScreen.pixels;
    } else if (s.kind == Kind::Flc && s.flcPicture) {
        const auto& palette = s.flcPicture->palette;
        for (std::size_t i = 0; i < 256; ++i)
            lookup[i] = rgbaWord(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
        pixels = s.flcPicture->pixels;
    }
    s.rgba.resize(pixels.size());
    std::transform(pixels.begin(), pixels.end(), s.rgba.begin(),
                   [&lookup](std::uint8_t p) { return lookup[p]; });
}

bool decodeStored(Session& s, int index) {
    if (index < 0)
        return false;
    const auto i = static_cast<std::size_t>(index);
    if (s.kind == Kind::Fli && i < s.fliWalk.frames.size()) {
        cinaro::decodeFrame(s.fliScreen.screen, s.fliWalk.frames[i], &s.dac);
        return true;
    }
    if (s.kind == Kind::Flc && s.flcPicture && i < s.flcScan.frames.size()) {
        cinaro::decodeFlcFrame(*s.flcPicture, s.flcScan.frames[i].bytes);
        return true;
    }
    return false;
}

}  // namespace

// The page's file state, as numbers the script reads after page_open.
enum OpenResult : int {
    kOpenFli = 1,
    kOpenFlc = 2,
    kOpenNotOurs = 0,      // neither magic
    kOpenUnreadable = -1,  // a FLC variant or picture size the library does not read
};

PAGE_EXPORT void page_close();

// Memory for the script to fill with a file before page_open; null when
// there is not enough.
PAGE_EXPORT std::uint8_t* page_buffer(std::uint32_t length) {
    Session& s = session();
    page_close();
    s.data.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::uint32_t>(length, 1))));
    s.length = s.data ? length : 0;
    return s.data.get();
}

// Opens the bytes of page_buffer; `fileSize` is the whole file's, of which
// they may be the start that the reader can reach.
PAGE_EXPORT int page_open(double fileSize) {
    Session& s = session();
    s.fileSize = static_cast<std::uint64_t>(fileSize);
    s.flcPicture.reset();
    s.fliWalk = {};
    s.flcScan = {};
    s.kind = Kind::None;
    const std::span<const std::uint8_t> file(s.data.get(), s.length);
    if (cinaro::isFlcFamilyMagic(cinaro::familyMagic(file))) {
        s.flcScan = cinaro::scanFlc(file);
        if (s.flcScan.state != cinaro::FlcScanState::Read) {
            s.text = s.flcScan.stop.value_or("");
            return s.flcScan.state == cinaro::FlcScanState::NotFlc ? kOpenNotOurs : kOpenUnreadable;
        }
        std::string error;
        s.flcPicture =
            cinaro::makeFlcPicture(s.flcScan.header.width, s.flcScan.header.height, error);
        if (!s.flcPicture) {
            s.text = error;
            return kOpenUnreadable;
        }
        s.kind = Kind::Flc;
        return kOpenFlc;
    }
    s.fliWalk = web::walkFli(file);
    if (s.fliWalk.failed == cinaro::ReaderCheck::HeaderMagic) {
        s.text = s.fliWalk.stop;
        return kOpenNotOurs;
    }
    s.kind = Kind::Fli;
    return kOpenFli;
}

PAGE_EXPORT void page_close() {
    Session& s = session();
    s.kind = Kind::None;
    s.data.reset();
    s.length = 0;
    s.fliWalk = {};
    s.flcScan = {};
    s.flcPicture.reset();
}

// A fresh start of the machine: the picture black, the DAC as the mode
// switch leaves it.
PAGE_EXPORT void page_reset_screen() {
    Session& s = session();
    std::fill(s.fliScreen.pixels.begin(), s.fliScreen.pixels.end(), std::uint8_t{0});
    std::fill(s.fliScreen.palette.begin(), s.fliScreen.palette.end(), std::uint8_t{0});
    s.dac.reset();
}

PAGE_EXPORT int page_width() {
    const Session& s = session();
    return s.kind == Kind::Flc ? s.flcScan.header.width : cinaro::kScreenWidth;
}

PAGE_EXPORT int page_height() {
    const Session& s = session();
    return s.kind == Kind::Flc ? s.flcScan.header.height : cinaro::kScreenHeight;
}

// FLI: the header's signed frame count; FLC: its frame count.
PAGE_EXPORT int page_frame_count() {
    const Session& s = session();
    if (s.kind == Kind::Flc)
        return s.flcScan.header.frames;
    return s.fliWalk.header ? s.fliWalk.header->frameCount : 0;
}

// FLI: ticks, signed; FLC: milliseconds.
PAGE_EXPORT double page_speed() {
    const Session& s = session();
    if (s.kind == Kind::Flc)
        return s.flcScan.header.speedMs;
    return s.fliWalk.header ? s.fliWalk.header->speed : 0;
}

PAGE_EXPORT int page_aspect_dx() {
    return session().kind == Kind::Flc ? session().flcScan.header.aspectDx : 0;
}

PAGE_EXPORT int page_aspect_dy() {
    return session().kind == Kind::Flc ? session().flcScan.header.aspectDy : 0;
}

// Frames the walk found, frame 1 first.
PAGE_EXPORT int page_stored_frames() {
    const Session& s = session();
    return static_cast<int>(s.kind == Kind::Flc ? s.flcScan.frames.size()
                                                : s.fliWalk.frames.size());
}

PAGE_EXPORT int page_flc_ring_frame() {
    return session().kind == Kind::Flc && session().flcScan.ringFrame ? 1 : 0;
}

// The reader check that stopped a FLI walk (cinaro::ReaderCheck), 0 when
// none did; FLC: 1 when its walk stopped early.
PAGE_EXPORT int page_stop_check() {
    const Session& s = session();
    if (s.kind == Kind::Flc)
        return s.flcScan.stop ? 1 : 0;
    return s.fliWalk.failed ? static_cast<int>(*s.fliWalk.failed) : 0;
}

// Why the walk stopped, or why page_open refused the file.
PAGE_EXPORT const char* page_stop_text() {
    Session& s = session();
    if (s.kind == Kind::Flc)
        s.text = s.flcScan.stop.value_or("");
    else if (s.kind == Kind::Fli)
        s.text = s.fliWalk.stop;
    return s.text.c_str();
}

// Decodes stored frame `index` (0 is frame 1) and fills the RGBA picture.
PAGE_EXPORT int page_decode(int index) {
    Session& s = session();
    if (!decodeStored(s, index))
        return 0;
    fillRgba(s);
    return 1;
}

// The decoder's work alone, for the benchmark: `rounds` passes over every
// stored frame.
PAGE_EXPORT int page_decode_all(int rounds) {
    Session& s = session();
    const int count = page_stored_frames();
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < count; ++i)
            decodeStored(s, i);
    return count * rounds;
}

PAGE_EXPORT const std::uint32_t* page_rgba() {
    return session().rgba.data();
}

// The report of `flitool info` for the open file.
PAGE_EXPORT const char* page_info(const char* name) {
    Session& s = session();
    s.text.clear();
    const std::span<const std::uint8_t> file(s.data.get(), s.length);
    if (s.kind == Kind::Flc || cinaro::isFlcFamilyMagic(cinaro::familyMagic(file)))
        flitool::writeFlcInfoReport(file, name, s.text);
    else
        flitool::writeInfoReport(file, std::max<std::uint64_t>(s.fileSize, file.size()), name,
                                 s.text);
    return s.text.c_str();
}

// How much of a file of this family the page reads: a FLI file only as far
// as the reader's walk can reach, a FLC file whole, up to flitool's cap.
// The script puts the file's first bytes (up to 128) at page_head first, so
// that the file playing stays open meanwhile.
PAGE_EXPORT std::uint8_t* page_head() {
    static std::array<std::uint8_t, cinaro::kFliHeaderSize> head{};
    return head.data();
}

PAGE_EXPORT double page_read_limit(std::uint32_t length) {
    const std::span<const std::uint8_t> start(
        page_head(), std::min<std::size_t>(length, cinaro::kFliHeaderSize));
    if (start.size() == cinaro::kFliHeaderSize && cinaro::familyMagic(start) == cinaro::kFliMagic)
        return static_cast<double>(web::fliReach(
            cinaro::parseFliHeader(start.first<cinaro::kFliHeaderSize>()).frameCount));
    return static_cast<double>(flitool::kMaxFlcFileBytes);
}

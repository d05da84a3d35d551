// One tree's frame decoder behind a plain function, so that two trees'
// decoders can live in one program (each is compiled with its namespace
// renamed). DECODE_SYMBOL names the function; PORTABLE_MOVES makes a tree
// with masked vector moves use its portable loops. Trees from before the decoder
// took a palette sink take a display flag and the VGA ports instead.
// DECODE_FLC_SYMBOL, where given, names the same for an FLC frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cinaro/fli/decoder.h"
#ifdef DECODE_FLC_SYMBOL
#include "cinaro/fli/flc.h"
#endif

namespace {

template <typename Screen>
void decodeOnce(Screen& screen, std::span<const std::uint8_t> frame) {
    if constexpr (requires { cinaro::decodeFrame(screen, frame, nullptr); })
        cinaro::decodeFrame(screen, frame, nullptr);
    else
        cinaro::decodeFrame(screen, frame, false, nullptr);
}

}  // namespace

extern "C" void DECODE_SYMBOL(std::uint8_t* pixels, std::uint8_t* palette,
                              const std::uint8_t* frame, std::size_t size) {
    cinaro::Screen screen;
    screen.pixels = {pixels, 64000};
    screen.palette = {palette, 768};
#ifdef PORTABLE_MOVES
    // A store, and each call's own: no start-up order to rely on.
    cinaro::useMaskedMoves(false);
#endif
    decodeOnce(screen, {frame, size});
}

#ifdef DECODE_FLC_SYMBOL
// Applies one FLC frame to this tree's own picture, made at the first call
// and again when the size changes, and returns its pixels.
extern "C" const std::uint8_t* DECODE_FLC_SYMBOL(int width, int height, const std::uint8_t* frame,
                                                 std::size_t size) {
    static std::optional<cinaro::FlcPicture> picture;
    if (!picture || picture->width != width || picture->height != height) {
        std::string error;
        picture = cinaro::makeFlcPicture(width, height, error);
    }
#ifdef PORTABLE_MOVES
    cinaro::useMaskedMoves(false);
#endif
    cinaro::decodeFlcFrame(*picture, {frame, size});
    return picture->pixels.data();
}
#endif

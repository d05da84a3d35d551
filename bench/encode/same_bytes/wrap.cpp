// One tree's encoders behind the calls of harness.h, in namespace NS.
#include <span>

#include "bench/encode/same_bytes/harness.h"
#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/flc_encoder.h"
namespace NS {
using namespace flitool;
// Turns the plain pointers, sizes and Frames of the harness into the argument types of one tree's
// encoders and passes the results back unchanged. NS is set from outside, so the same source
// serves both trees. The line codings each take one call, while flcFile and fliFile feed an
// encoder picture by picture and then finish it. n gives the pixel count, widened before it
// multiplies so that large sizes don't overflow int.
std::size_t n(int w, int h) {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
}
std::vector<std::uint8_t> lc(const std::uint8_t* b, const std::uint8_t* a, int w, int h) {
    return encodeLc({b, n(w, h)}, {a, n(w, h)}, w, h);
}
std::optional<std::vector<std::uint8_t>> lcWithin(const std::uint8_t* b, const std::uint8_t* a,
                                                  int w, int h, std::size_t limit) {
    return encodeLcWithin({b, n(w, h)}, {a, n(w, h)}, w, h, limit);
}
std::vector<std::uint8_t> flcDelta(const std::uint8_t* b, const std::uint8_t* a, int w, int h) {
    cinaro::FlcPicture pb, pa;
    pb.width = pa.width = w;
    pb.height = pa.height = h;
    // The pixels are copied, as FlcPicture holds its own; the palettes are left alone and so are
    // the same for both pictures.
    pb.pixels.assign(b, b + n(w, h));
    pa.pixels.assign(a, a + n(w, h));
    return encodeFlcDelta(pb, pa);
}
std::optional<std::vector<std::uint8_t>> brunWithin(const std::uint8_t* p, int w, int h,
                                                    std::size_t limit, bool packetLimit) {
    return encodeBrunWithin({p, n(w, h)}, w, h, limit, packetLimit);
}
std::vector<std::uint8_t> flcFile(const std::vector<Frame>& frames, int w, int h) {
    FlcEncoder e(w, h);
    for (const Frame& f : frames) {
        cinaro::FlcPicture p;
        p.width = w;
        p.height = h;
        p.pixels = f.pixels;
        std::copy(f.palette.begin(), f.palette.end(), p.palette.begin());
        e.addFrame(p);
    }
    return e.finish(40);
}
std::vector<std::uint8_t> fliFile(const std::vector<Frame>& frames) {
    FliEncoder e;
    for (const Frame& f : frames) {
        Picture p;
        p.pixels = f.pixels;
        // FLI palettes hold 6-bit levels, so the two low bits go: 255 becomes 63.
        for (int i = 0; i < 768; ++i)
            p.palette[i] = static_cast<std::uint8_t>(f.palette[i] >> 2);
        e.addFrame(p);
    }
    return e.finish(5);
}
}  // namespace NS

// Makes a small animation from any bytes and writes it as `flitool export
// --gif` does (indices renumbered, a local table where a frame's palette is
// not the first one, later frames as changed rectangles with transparency,
// enlarged), then reads the GIF back with the frame composition of
// `flitool make` and checks that it shows the same colours, for as long, as
// the frames given.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cinaro/fli/flc.h"
#include "fuzz/fuzz_bytes.h"
#include "tools/flitool/containers/gif/flc_gif_input.h"
#include "tools/flitool/containers/gif/gif_file.h"

namespace {

using namespace flitool;

using fuzzing::Bytes;

struct Frame {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;  // 768 bytes, 8-bit levels
    std::uint16_t delayCs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(std::span<const std::uint8_t>(data, size));
    const int width = 1 + in.next() % 24;
    const int height = 1 + in.next() % 24;
    const int scale = 1 + in.next() % 3;
    const std::uint8_t flags = in.next();
    // Few pixel values make long runs and unchanged pixels; few colour
    // levels make entries that show the same colour.
    const std::uint8_t pixelMask = flags & 1 ? 0xFF : 0x07;
    const std::uint8_t levelMask = flags & 2 ? 0xFF : 0xC0;
    const std::size_t frameCount = 1 + in.next() % 5;

    std::vector<std::uint8_t> palette(768);
    for (std::size_t i = 0; i < 48; ++i)
        palette[i] = in.next() & levelMask;
    std::vector<Frame> frames;
    for (std::size_t f = 0; f < frameCount; ++f) {
        Frame frame;
        frame.delayCs = static_cast<std::uint16_t>(in.next() | in.next() << 8);
        const std::size_t changed = in.next() % 4;
        for (std::size_t n = 0; n < changed; ++n) {
            const std::size_t entry = in.next();
            for (std::size_t c = 0; c < 3; ++c)
                palette[3 * entry + c] = in.next() & levelMask;
        }
        frame.palette = palette;
        frame.pixels.resize(static_cast<std::size_t>(width * height));
        for (std::uint8_t& p : frame.pixels)
            p = in.next() & pixelMask;
        frames.push_back(std::move(frame));
    }

    // The steps of the export, in memory.
    IndexRenumbering numbering;
    for (const Frame& frame : frames)
        numbering.note(frame.pixels);
    const std::vector<std::uint8_t> global = numbering.table(frames[0].palette);
    GifWriter writer(static_cast<std::uint16_t>(width * scale),
                     static_cast<std::uint16_t>(height * scale), global, 0);
    std::vector<std::uint8_t> table;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const Frame& frame = frames[n];
        const Frame* before = n > 0 ? &frames[n - 1] : nullptr;
        if (!before || frame.palette != before->palette)
            table = numbering.table(frame.palette);
        const GifFrame gifFrame{frame.pixels,
                                frame.palette,
                                before ? std::span<const std::uint8_t>(before->pixels)
                                       : std::span<const std::uint8_t>(),
                                before ? std::span<const std::uint8_t>(before->palette)
                                       : std::span<const std::uint8_t>(),
                                width,
                                height,
                                numbering.newIndexOf()};
        addExportFrame(writer, gifFrame, scale,
                       table != global ? std::span<const std::uint8_t>(table)
                                       : std::span<const std::uint8_t>(),
                       frame.delayCs);
    }
    const std::vector<std::uint8_t> gif = writer.finish();
    if (writer.failed())
        std::abort();

    // What a viewer shows, in order: each picture's colours at the GIF's
    // size and how long they stay; a picture that looks like the one
    // before only lengthens it.
    using Showing = std::vector<std::pair<std::vector<std::uint32_t>, long>>;
    auto show = [](Showing& showing, std::vector<std::uint32_t> colours, long delayCs) {
        if (!showing.empty() && showing.back().first == colours)
            showing.back().second += delayCs;
        else
            showing.emplace_back(std::move(colours), delayCs);
    };
    auto colourAt = [](const std::uint8_t* entry) {
        return std::uint32_t{entry[0]} << 16 | std::uint32_t{entry[1]} << 8 | entry[2];
    };
    Showing wanted;
    for (const Frame& frame : frames) {
        std::vector<std::uint32_t> colours;
        for (int y = 0; y < height * scale; ++y)
            for (int x = 0; x < width * scale; ++x)
                colours.push_back(
                    colourAt(&frame.palette[3 * frame.pixels[static_cast<std::size_t>(
                                                    (y / scale) * width + x / scale)]]));
        show(wanted, std::move(colours), frame.delayCs);
    }
    Showing composed;
    std::string error;
    const bool ok = composeGifAnySize(
        gif,
        [&](const cinaro::FlcPicture& picture, std::uint16_t delayCs) {
            if (picture.width != width * scale || picture.height != height * scale)
                std::abort();
            std::vector<std::uint32_t> colours;
            for (std::uint8_t index : picture.pixels)
                colours.push_back(colourAt(&picture.palette[3 * std::size_t{index}]));
            show(composed, std::move(colours), delayCs);
        },
        error);
    if (!ok || composed != wanted)
        std::abort();
    return 0;
}

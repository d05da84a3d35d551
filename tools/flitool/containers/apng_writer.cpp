/*
 * Writes an animation as an animated PNG to a ByteSink, whole or frame by frame. writeApng goes
 * over its frames twice: the first pass checks them and finds whether one palette serves all, the
 * second feeds them to an ApngStream. The stream writes the signature and header chunks in begin,
 * a control chunk and compressed pixels for each add, and the end chunk in finish, so the calls
 * must come in that order. It keeps the last frame as stored, so that a later one writes only the
 * rectangle that changed. A failed add ends the stream.
 */
#include "tools/flitool/containers/apng_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "tools/flitool/containers/png_aspect.h"

namespace flitool::containers {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest numerator or denominator of a frame's delay, as fcTL has 16 bits for each.
constexpr std::uint32_t kMaxFraction = 0xFFFF;
// Image data goes out in chunks of this size as it is compressed.
constexpr std::size_t kDataChunkBytes = 64 * 1024;

constexpr std::uint8_t kColourTypeRgb = 2;
constexpr std::uint8_t kColourTypePalette = 3;

// PNG stores numbers with the most significant byte first: 320, or 0x140, goes out as 00 00 01 40.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// |a/b - p/q| against |c/d - p/q|: true when a/b is at least as near.
bool atLeastAsNear(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                   std::uint64_t p, std::uint64_t q) {
    // The distance of n/m from p/q is off(n, m) / (m * q). As q is common to both sides,
    // multiplying across compares them in whole numbers, without rounding. The larger product
    // comes first in the subtraction because the values are unsigned. Neither b nor d may be 0.
    const auto off = [&](std::uint64_t n, std::uint64_t m) {
        return n * q > p * m ? n * q - p * m : p * m - n * q;
    };
    return off(a, b) * d <= off(c, d) * b;
}

class ChunkWriter {
  public:
    explicit ChunkWriter(ByteSink& sink) : sink_(sink) {}

    // The length counts the data alone, while the CRC covers the type and the data. `type` is four
    // letters and a closing zero, which is left out. The chunk goes out in three writes, so a
    // failure can leave part of it in the sink.
    bool write(const char (&type)[5], std::span<const std::uint8_t> data, std::string& error) {
        std::vector<std::uint8_t> head;
        put32(head, static_cast<std::uint32_t>(data.size()));
        head.insert(head.end(), type, type + 4);
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        // zlib takes a null buffer as a request for the starting value.
        if (!data.empty())
            crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
        std::vector<std::uint8_t> tail;
        put32(tail, static_cast<std::uint32_t>(crc));
        return sink_.write(head, error) && sink_.write(data, error) && sink_.write(tail, error);
    }

    // The fcTL and fdAT chunks share one running number.
    std::uint32_t nextSequence() { return sequence_++; }

  private:
    ByteSink& sink_;
    std::uint32_t sequence_ = 0;
};

// Measured in pixels, however many bytes a pixel takes.
struct Rect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Frames as the file stores them: indices, or RGB.
struct StoredFrames {
    // True when pixels are indices into `colours`. pixelBytes is then 1, otherwise 3, and the two
    // must be set together.
    bool palette = false;
    std::size_t pixelBytes = 1;
    model::Palette colours{};
};

// With one palette for all, the indices go out as they are. Otherwise each frame is looked up in
// the colours it is shown in, so a change of palette alone also counts as changed pixels.
std::vector<std::uint8_t> storedPixels(const model::Animation& animation, const model::Frame& frame,
                                       const StoredFrames& stored) {
    if (stored.palette)
        return frame.pixels;
    const model::Palette palette = model::displayPalette(animation, frame);
    std::vector<std::uint8_t> rgb(frame.pixels.size() * 3);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        std::memcpy(rgb.data() + 3 * i, palette.data() + 3 * std::size_t{frame.pixels[i]}, 3);
    return rgb;
}

// The smallest rectangle holding every pixel that differs; a 1x1 one at the
// corner when none does, as a frame cannot be empty.
Rect changedRect(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                 std::uint32_t width, std::uint32_t height, std::size_t pixelBytes) {
    // The sides start inside out, so that the first row that differs sets them all. Both buffers
    // must hold width * height * pixelBytes bytes. Differences at (10, 5) and (20, 7) give x 10, y
    // 5, width 11 and height 3.
    std::uint32_t left = width, right = 0, top = height, bottom = 0;
    const std::size_t stride = width * pixelBytes;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* a = before.data() + y * stride;
        const std::uint8_t* b = after.data() + y * stride;
        if (std::memcmp(a, b, stride) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        std::uint32_t x = 0;
        // This needs no bound: the row is known to differ, so some pixel stops the search. The
        // same holds for the search from the right below.
        while (std::memcmp(a + x * pixelBytes, b + x * pixelBytes, pixelBytes) == 0)
            ++x;
        left = std::min(left, x);
        std::uint32_t last = width - 1;
        while (std::memcmp(a + last * pixelBytes, b + last * pixelBytes, pixelBytes) == 0)
            --last;
        right = std::max(right, last);
    }
    if (top == height)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

// Compresses the rectangle's lines, each behind a filter byte of 0, into
// IDAT chunks (`fdat` clear) or fdAT chunks, one piece at a time.
bool writeImageData(ChunkWriter& chunks, bool fdat, const std::vector<std::uint8_t>& pixels,
                    std::uint32_t width, const Rect& rect, std::size_t pixelBytes,
                    std::string& error) {
    // All the lines form one zlib stream, cut into chunks wherever the buffer fills. A reader
    // joins the pieces again, so the cuts may fall anywhere.
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        error = "out of memory";
        return false;
    }
    std::vector<std::uint8_t> out(kDataChunkBytes);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // What deflate has put out so far, as one chunk.
    const auto emit = [&]() {
        // An empty buffer writes no chunk and uses up no sequence number. fdAT data begins with
        // its number, IDAT data has none. Setting next_out and avail_out again gives deflate the
        // whole buffer back.
        const std::size_t held = out.size() - zs.avail_out;
        if (held == 0)
            return true;
        std::vector<std::uint8_t> data;
        if (fdat)
            put32(data, chunks.nextSequence());
        data.insert(data.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(held));
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        return chunks.write(fdat ? "fdAT" : "IDAT", data, error);
    };
    const std::size_t lineBytes = rect.width * pixelBytes;
    // Byte 0 keeps its zero, the filter type for unfiltered data, and only the bytes behind it
    // change from line to line. Eleven RGB pixels make a line of 34 bytes.
    std::vector<std::uint8_t> line(lineBytes + 1, 0);
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < rect.height; ++y) {
        // For a rectangle at (10, 5) in a frame of indices 320 wide, the first line starts at byte
        // 5 * 320 + 10 = 1610.
        const std::uint8_t* from =
            pixels.data() + ((rect.y + y) * std::size_t{width} + rect.x) * pixelBytes;
        std::memcpy(line.data() + 1, from, lineBytes);
        zs.next_in = line.data();
        zs.avail_in = static_cast<uInt>(line.size());
        // `line` is filled again for the next row, so deflate must have taken all of it before the
        // loop moves on. A full buffer is emptied on the way.
        while (ok && zs.avail_in > 0) {
            deflate(&zs, Z_NO_FLUSH);
            if (zs.avail_out == 0)
                ok = emit();
        }
    }
    while (ok) {
        // What deflate still holds may fill the buffer more than once, so Z_FINISH is repeated
        // until it reports the end. Z_OK and Z_BUF_ERROR are no failures here: they mean that
        // there is more to put out, and emit makes the room.
        const int status = deflate(&zs, Z_FINISH);
        if (status == Z_STREAM_END) {
            ok = emit();
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            error = "the compressor failed";
            ok = false;
        } else if (zs.avail_out == 0) {
            ok = emit();
        }
    }
    deflateEnd(&zs);
    return ok;
}

// PNG wants these chunks before the first image data, so the number of frames must be known before
// any frame is written.
bool writeHeader(ChunkWriter& chunks, const model::Animation& animation, std::size_t count,
                 const StoredFrames& stored, std::string& error) {
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(animation.width));
    put32(ihdr, static_cast<std::uint32_t>(animation.height));
    // Eight bits for each sample or index. The three zeros after the colour type stand for
    // deflate, the standard set of filters and no interlacing.
    ihdr.push_back(8);
    ihdr.push_back(stored.palette ? kColourTypePalette : kColourTypeRgb);
    ihdr.insert(ihdr.end(), {0, 0, 0});
    std::vector<std::uint8_t> actl;
    put32(actl, static_cast<std::uint32_t>(count));
    // Zero plays means that the animation repeats for ever.
    put32(actl, 0);
    const PngPhys phys = physOfAspect(animation.aspect);
    std::vector<std::uint8_t> phys9;
    put32(phys9, phys.perUnitX);
    put32(phys9, phys.perUnitY);
    // Unit 0 says that the two numbers give only the shape of a pixel, not its real size.
    phys9.push_back(0);
    if (!chunks.write("IHDR", ihdr, error) || !chunks.write("acTL", actl, error))
        return false;
    if (stored.palette && !chunks.write("PLTE", stored.colours, error))
        return false;
    return chunks.write("pHYs", phys9, error);
}

// The first pass: checks each frame and finds whether all are shown in the
// colours of the first.
bool learnFrames(const model::Animation& header, std::size_t count, FrameFeed& frames,
                 StoredFrames& stored, std::string& error) {
    frames.rewind();
    model::Frame frame;
    std::size_t seen = 0;
    stored.palette = true;
    // The count is tested first, so no frame beyond it is fetched or checked.
    while (seen < count && frames.next(frame)) {
        ++seen;
        if (const std::string fault = model::checkFrame(header, frame, seen); !fault.empty()) {
            error = "the animation " + fault;
            return false;
        }
        // The first frame sets the colours. One that differs settles the matter for RGB, but the
        // loop goes on, since the frames left still have to be checked and counted.
        const model::Palette shown = model::displayPalette(header, frame);
        if (seen == 1)
            stored.colours = shown;
        else if (shown != stored.colours)
            stored.palette = false;
    }
    if (seen != count) {
        error =
            "the animation has " + std::to_string(seen) + " frames, not " + std::to_string(count);
        return false;
    }
    stored.pixelBytes = stored.palette ? 1 : 3;
    return true;
}

// Frame `index` (from 0) of an animation of `header`'s kind: its control
// chunk and the rectangle that changed since `previous`, which becomes the
// frame as stored.
bool writeFrame(ChunkWriter& chunks, const model::Animation& header, std::size_t index,
                const model::Frame& frame, const StoredFrames& stored,
                std::vector<std::uint8_t>& previous, std::string& error) {
    const auto width = static_cast<std::uint32_t>(header.width);
    const auto height = static_cast<std::uint32_t>(header.height);
    std::vector<std::uint8_t> pixels = storedPixels(header, frame, stored);
    // The first frame goes out whole: it has nothing to be compared with, and its IDAT is also the
    // still picture for readers that know nothing of animation.
    const Rect rect = index == 0 ? Rect{0, 0, width, height}
                                 : changedRect(previous, pixels, width, height, stored.pixelBytes);
    const ApngDelay delay = apngDelay(header.delayUnit, frame.delay);
    std::vector<std::uint8_t> fctl;
    // Taken before writeImageData takes its own numbers, as they must rise in file order. Two
    // frames with one data chunk each give fcTL 0, an IDAT without a number, fcTL 1 and fdAT 2.
    put32(fctl, chunks.nextSequence());
    put32(fctl, rect.width);
    put32(fctl, rect.height);
    put32(fctl, rect.x);
    put32(fctl, rect.y);
    put16(fctl, delay.numerator);
    put16(fctl, delay.denominator);
    // Disposal "none" and blending "source": the rectangle replaces what
    // it covers and stays for the next frame.
    fctl.push_back(0);
    fctl.push_back(0);
    if (!chunks.write("fcTL", fctl, error) ||
        !writeImageData(chunks, index != 0, pixels, width, rect, stored.pixelBytes, error))
        return false;
    // Replaced last, because changedRect above still needed the frame before.
    previous = std::move(pixels);
    return true;
}

// What is wrong with `header` for `count` frames; nothing when it is sound.
std::string headerFault(const model::Animation& header, std::size_t count) {
    // The count is passed apart from the header because a stream's frames arrive one by one and
    // need not be in header.frames.
    if (count == 0)
        return "the animation has no frames";
    if (const std::string fault = model::checkShape(header); !fault.empty())
        return "the animation " + fault;
    return {};
}

// The frames of an animation held whole.
class HeldFrames final : public FrameFeed {
  public:
    // Only refers to the animation, which must outlive it. next() copies each frame out, and
    // rewind() makes the second pass of writeApng possible.
    explicit HeldFrames(const model::Animation& animation) : animation_(animation) {}
    bool next(model::Frame& frame) override {
        if (at_ == animation_.frames.size())
            return false;
        frame = animation_.frames[at_++];
        return true;
    }
    void rewind() override { at_ = 0; }

  private:
    const model::Animation& animation_;
    std::size_t at_ = 0;
};

}  // namespace

// Gives the delay in seconds as a fraction with terms of at most 65535. One that fits already is
// returned as it is, not reduced. A delay of 65535 seconds or more that does not fit becomes
// 65535/1, and any other is brought near by the search below.
ApngDelay apngDelay(model::DelayUnit unit, std::uint32_t delay) {
    const model::Seconds exact = model::delaySeconds(unit, delay);
    const std::uint64_t p = exact.numerator;
    const std::uint64_t q = exact.denominator;
    if (p <= kMaxFraction && q <= kMaxFraction)
        return {static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(q)};
    if (p / q >= kMaxFraction)
        return {static_cast<std::uint16_t>(kMaxFraction), 1};
    // The continued fraction of p/q, up to the last convergent whose terms
    // fit; then the best fraction between it and the next.
    std::uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    // h1/k1 is the latest convergent and h0/k0 the one before it; n/d is what is left to expand,
    // as in Euclid's algorithm. When d reaches 0 the fraction fits in its lowest terms:
    // 100000/1000 ends as 100/1.
    std::uint64_t n = p, d = q;
    while (d != 0) {
        const std::uint64_t a = n / d;
        const std::uint64_t h2 = a * h1 + h0;
        const std::uint64_t k2 = a * k1 + k0;
        if (h2 > kMaxFraction || k2 > kMaxFraction) {
            // The largest step that keeps both terms within 65535. For 100001/1000 the last
            // convergent is 100/1, and t = (65535 - 1) / 100 = 655 gives 65501/655, which is
            // nearer and is returned. When p is less than q, h1 is 0 after the first term; it then
            // sets no limit and must not be divided by.
            const std::uint64_t t =
                std::min(h1 ? (kMaxFraction - h0) / h1 : a, k1 ? (kMaxFraction - k0) / k1 : a);
            const std::uint64_t hs = t * h1 + h0;
            const std::uint64_t ks = t * k1 + k0;
            if (ks != 0 && atLeastAsNear(hs, ks, h1, k1, p, q))
                return {static_cast<std::uint16_t>(hs), static_cast<std::uint16_t>(ks)};
            break;
        }
        h0 = h1;
        h1 = h2;
        k0 = k1;
        k1 = k2;
        const std::uint64_t r = n - a * d;
        n = d;
        d = r;
    }
    return {static_cast<std::uint16_t>(h1), static_cast<std::uint16_t>(k1)};
}

bool writeApng(const model::Animation& animation, ByteSink& sink, std::string& error) {
    if (const std::string fault = model::checkAnimation(animation); !fault.empty()) {
        error = "the animation " + fault;
        return false;
    }
    // From here a held animation takes the same way as any other feed, both passes included.
    HeldFrames frames(animation);
    return writeApng(animation, animation.frames.size(), frames, sink, error);
}

bool writeApng(const model::Animation& header, std::size_t count, FrameFeed& frames, ByteSink& sink,
               std::string& error) {
    if (const std::string fault = headerFault(header, count); !fault.empty()) {
        error = fault;
        return false;
    }
    try {
        StoredFrames stored;
        // The sink gets nothing until all `count` frames have passed this check, so a faulty frame
        // is found before any output.
        if (!learnFrames(header, count, frames, stored, error))
            return false;
        ApngStream stream(sink);
        // Left empty when the frames differ in colours, which makes the stream store RGB.
        std::optional<model::Palette> colours;
        if (stored.palette)
            colours = stored.colours;
        if (!stream.begin(header, count, colours, error))
            return false;
        model::Frame frame;
        frames.rewind();
        for (std::size_t i = 0; i < count; ++i) {
            // The second pass has to bring the same frames again: the header already written
            // promises `count` of them.
            if (!frames.next(frame)) {
                error = "the animation lost frame " + std::to_string(i + 1);
                return false;
            }
            if (!stream.add(frame, error))
                return false;
        }
        return stream.finish(error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

// What a begun stream remembers. A failed add and every finish throw it away, and without it add
// and finish refuse to work.
struct ApngStream::State {
    explicit State(ByteSink& sink) : chunks(sink) {}
    ChunkWriter chunks;
    model::Animation header;
    std::size_t count = 0;
    std::size_t written = 0;
    StoredFrames stored;
    // The last frame as stored, which the next one is compared with; empty until the first has
    // been written.
    std::vector<std::uint8_t> previous;
};

ApngStream::ApngStream(ByteSink& sink) : sink_(sink) {}
// Defaulted here, where State is complete, because destroying the stream deletes its state.
ApngStream::~ApngStream() = default;

bool ApngStream::begin(const model::Animation& header, std::size_t count,
                       const std::optional<model::Palette>& colours, std::string& error) {
    if (const std::string fault = headerFault(header, count); !fault.empty()) {
        error = fault;
        return false;
    }
    try {
        state_ = std::make_unique<State>(sink_);
        state_->header = header;
        // The frames come through add, so any copied along with the header are let go.
        state_->header.frames.clear();
        state_->count = count;
        // Giving colours is a promise that every frame is shown in them, and add holds each frame
        // to it.
        state_->stored.palette = colours.has_value();
        if (colours)
            state_->stored.colours = *colours;
        state_->stored.pixelBytes = colours ? 1 : 3;
        if (sink_.write(kPngSignature, error) &&
            writeHeader(state_->chunks, state_->header, count, state_->stored, error))
            return true;
        state_.reset();
        return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

bool ApngStream::add(const model::Frame& frame, std::string& error) {
    if (!state_) {
        error = "the stream was not begun, or has stopped";
        return false;
    }
    State& s = *state_;
    // Called on the spot, so that every refusal below ends in the one place that stops the stream.
    // s.written is the index of this frame from 0; the messages count from 1.
    const auto written = [&] {
        if (s.written == s.count) {
            error = "the animation has more than " + std::to_string(s.count) + " frames";
            return false;
        }
        if (const std::string fault = model::checkFrame(s.header, frame, s.written + 1);
            !fault.empty()) {
            error = "the animation " + fault;
            return false;
        }
        // The only PLTE is already written, so the indices of a frame with other colours would be
        // shown in the wrong ones.
        if (s.stored.palette && model::displayPalette(s.header, frame) != s.stored.colours) {
            error = "the animation's frame " + std::to_string(s.written + 1) +
                    " is shown in other colours than the first";
            return false;
        }
        try {
            return writeFrame(s.chunks, s.header, s.written, frame, s.stored, s.previous, error);
        } catch (const std::bad_alloc&) {
            error = "out of memory";
            return false;
        }
    }();
    // A stream that has failed takes nothing more: the file is not whole.
    if (!written) {
        state_.reset();
        return false;
    }
    ++s.written;
    return true;
}

bool ApngStream::finish(std::string& error) {
    if (!state_) {
        error = "the stream was not begun, or has stopped";
        return false;
    }
    // The number of frames has stood in the file since begin, so a stream that is short of frames
    // gets no IEND and fails. Either way the state is dropped, and another begin is needed before
    // more can be added.
    const State& s = *state_;
    const bool whole = s.written == s.count;
    if (!whole)
        error = "the animation has " + std::to_string(s.written) + " frames, not " +
                std::to_string(s.count);
    const bool ended = whole && state_->chunks.write("IEND", {}, error);
    state_.reset();
    return ended;
}

}  // namespace flitool::containers

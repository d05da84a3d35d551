#include "tools/flitool/containers/gif/gif_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "cinaro/fli/byte_reader.h"
#include "cinaro/fli/byte_writer.h"
#include "tools/flitool/containers/gif/gif_lzw.h"

namespace flitool {

namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kApplicationLabel = 0xFF;
// Far beyond any picture flitool handles; keeps a forged size from
// claiming gigabytes.
constexpr std::size_t kMaxImagePixels = std::size_t{1} << 26;

// The checked byte reader, with reads that tell whether the bytes were there.
class Reader : public cinaro::ByteReader {
  public:
    using ByteReader::ByteReader;
    bool take(std::size_t count, const std::uint8_t*& out) {
        if (!has(count))
            return false;
        out = takeUnchecked(count);
        return true;
    }
    bool byte(std::uint8_t& out) {
        out = u8();
        return !overrun();
    }
    bool word(std::uint16_t& out) {
        out = u16();
        return !overrun();
    }
    // Concatenates data sub-blocks up to the zero-length terminator.
    bool subBlocks(std::vector<std::uint8_t>* out) {
        for (;;) {
            std::uint8_t length = 0;
            if (!byte(length))
                return false;
            if (length == 0)
                return true;
            const std::uint8_t* p = nullptr;
            if (!take(length, p))
                return false;
            if (out)
                out->insert(out->end(), p, p + length);
        }
    }
};

bool readTable(Reader& in, std::uint8_t packed, std::vector<std::uint8_t>& table) {
    const std::size_t entries = std::size_t{2} << (packed & 7);
    const std::uint8_t* p = nullptr;
    if (!in.take(3 * entries, p))
        return false;
    table.assign(p, p + 3 * entries);
    return true;
}

// Rows of an interlaced image arrive in four passes: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
class RowOrder {
  public:
    RowOrder(std::size_t height, bool interlaced) : height_(height), interlaced_(interlaced) {}
    // The picture row of the next stored row.
    std::size_t next() {
        if (!interlaced_)
            return stored_++;
        static constexpr std::size_t kStart[] = {0, 4, 2, 1};
        static constexpr std::size_t kStep[] = {8, 8, 4, 2};
        while (pass_ < 4 && row_ >= height_) {
            ++pass_;
            row_ = pass_ < 4 ? kStart[pass_] : 0;
        }
        const std::size_t out = row_;
        row_ += pass_ < 4 ? kStep[pass_] : 1;
        return out;
    }

  private:
    std::size_t height_;
    bool interlaced_;
    std::size_t stored_ = 0;
    int pass_ = 0;
    std::size_t row_ = 0;
};

std::size_t tableBits(std::size_t entries) {
    std::size_t bits = 1;
    while ((std::size_t{1} << bits) < entries)
        ++bits;
    return bits;
}

void putTable(cinaro::ByteWriter& out, std::span<const std::uint8_t> table, std::size_t entries) {
    out.bytes(table).zeros(3 * entries - table.size());
}

// The signature, the logical screen and its global table.
bool readScreen(Reader& in, GifFile& screen, std::string& error) {
    const std::uint8_t* signature = nullptr;
    if (!in.take(6, signature) ||
        (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0)) {
        error = "not a GIF file";
        return false;
    }
    std::uint8_t packed = 0;
    std::uint8_t aspect = 0;
    if (!in.word(screen.width) || !in.word(screen.height) || !in.byte(packed) ||
        !in.byte(screen.backgroundIndex) || !in.byte(aspect) ||
        ((packed & 0x80) && !readTable(in, packed, screen.globalTable))) {
        error = "the file ends inside its header";
        return false;
    }
    return true;
}

// An extension after its introducer: a graphic control sets what the next
// image is given, a loop extension the screen's loop count; others pass.
bool readExtension(Reader& in, GifImage& pending, GifFile& screen, std::string& error) {
    std::uint8_t label = 0;
    std::vector<std::uint8_t> data;
    if (!in.byte(label) || !in.subBlocks(&data)) {
        error = "the file ends inside an extension";
        return false;
    }
    if (label == kGraphicControlLabel && data.size() >= 4) {
        pending.disposal = static_cast<GifDisposal>((data[0] >> 2) & 7);
        pending.delayCs = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
        pending.transparentIndex = (data[0] & 1) ? data[3] : -1;
    } else if (label == kApplicationLabel && data.size() >= 14 &&
               (std::memcmp(data.data(), "NETSCAPE2.0", 11) == 0 ||
                std::memcmp(data.data(), "ANIMEXTS1.0", 11) == 0) &&
               data[11] == 1) {
        screen.loopCount = data[12] | (data[13] << 8);
    }
    return true;
}

// Image number `number` after its separator: its descriptor, local table
// and codes, handed to `onImage`.
bool readImage(Reader& in, GifImage image, std::size_t number, std::vector<std::uint8_t>& codes,
               const GifImageVisitor& onImage, std::string& error) {
    std::uint8_t imagePacked = 0;
    std::uint8_t minCodeSize = 0;
    codes.clear();
    if (!in.word(image.left) || !in.word(image.top) || !in.word(image.width) ||
        !in.word(image.height) || !in.byte(imagePacked) ||
        ((imagePacked & 0x80) && !readTable(in, imagePacked, image.localTable)) ||
        !in.byte(minCodeSize) || !in.subBlocks(&codes)) {
        error = "the file ends inside image " + std::to_string(number);
        return false;
    }
    const std::size_t pixelCount = std::size_t{image.width} * image.height;
    if (pixelCount > kMaxImagePixels) {
        error = "image " + std::to_string(number) + " is too large";
        return false;
    }
    const GifCodes stored{(imagePacked & 0x40) != 0, minCodeSize, codes};
    return !onImage || onImage(image, stored, error);
}

}  // namespace

bool walkGif(std::span<const std::uint8_t> bytes, GifFile& screen,
             const std::function<bool(const GifFile&, std::string&)>& onScreen,
             const GifImageVisitor& onImage, std::string& error) {
    screen = GifFile{};
    Reader in(bytes);
    if (!readScreen(in, screen, error))
        return false;
    if (onScreen && !onScreen(screen, error))
        return false;

    GifImage pending;
    std::size_t images = 0;
    std::vector<std::uint8_t> codes;
    for (;;) {
        std::uint8_t introducer = 0;
        // A missing trailer is common and harmless.
        if (!in.byte(introducer) || introducer == kTrailer)
            break;
        if (introducer == kExtensionIntroducer) {
            if (!readExtension(in, pending, screen, error))
                return false;
            continue;
        }
        if (introducer != kImageSeparator) {
            error = "unknown block type " + std::to_string(introducer);
            return false;
        }
        const GifImage image = pending;
        pending = GifImage{};
        if (!readImage(in, image, ++images, codes, onImage, error))
            return false;
    }
    if (images == 0) {
        error = "the file holds no image";
        return false;
    }
    return true;
}

bool decodeGifRows(const GifImage& image, const GifCodes& codes,
                   const std::function<void(std::size_t row, const std::uint8_t*)>& row,
                   std::string& error) {
    const std::size_t width = image.width;
    const std::size_t pixelCount = width * image.height;
    if (pixelCount == 0)
        return true;
    std::vector<std::uint8_t> line(width);
    std::size_t filled = 0;
    RowOrder order(image.height, codes.interlaced);
    std::string lzwError;
    const bool ok = lzwDecodeTo(
        codes.bytes, codes.minCodeSize, pixelCount,
        [&](const std::uint8_t* p, std::size_t n) {
            while (n > 0) {
                const std::size_t take = std::min(n, width - filled);
                std::memcpy(line.data() + filled, p, take);
                filled += take;
                p += take;
                n -= take;
                if (filled == width) {
                    row(order.next(), line.data());
                    filled = 0;
                }
            }
        },
        lzwError);
    if (!ok)
        error = lzwError;
    return ok;
}

bool decodeGifImageRows(
    const GifImage& image, const GifCodes& codes, std::size_t number,
    const std::function<void(std::size_t row, const std::uint8_t* indices)>& row,
    std::string& why) {
    std::string lzwError;
    if (decodeGifRows(image, codes, row, lzwError))
        return true;
    why = "is not a readable GIF (image " + std::to_string(number) + ": " + lzwError + ")";
    return false;
}

bool parseGif(std::span<const std::uint8_t> bytes, GifFile& gif, std::string& error) {
    GifFile screen;
    std::vector<GifImage> images;
    const bool ok = walkGif(
        bytes, screen, {},
        [&](const GifImage& header, const GifCodes& codes, std::string& why) {
            GifImage image = header;
            image.indices.assign(std::size_t{image.width} * image.height, 0);
            std::string lzwError;
            if (!decodeGifRows(
                    image, codes,
                    [&](std::size_t y, const std::uint8_t* p) {
                        std::memcpy(image.indices.data() + y * image.width, p, image.width);
                    },
                    lzwError)) {
                why = "image " + std::to_string(images.size() + 1) + ": " + lzwError;
                return false;
            }
            images.push_back(std::move(image));
            return true;
        },
        error);
    if (!ok)
        return false;
    gif = std::move(screen);
    gif.images = std::move(images);
    return true;
}

GifWriter::GifWriter(std::uint16_t width, std::uint16_t height,
                     std::span<const std::uint8_t> globalTable, int loopCount, Sink sink)
    : lzw_(std::make_unique<LzwEncoder>()), sink_(std::move(sink)) {
    static constexpr char kSignature[] = "GIF89a";
    bytes_.assign(kSignature, kSignature + 6);
    cinaro::ByteWriter out(bytes_);
    out.u16(width).u16(height);
    if (globalTable.empty()) {
        out.zeros(3);
    } else {
        const std::size_t bits = tableBits(globalTable.size() / 3);
        globalEntries_ = std::size_t{1} << bits;
        // Global table present, 8 bits of colour resolution, table size.
        out.u8(static_cast<std::uint8_t>(0x80 | 0x70 | (bits - 1))).u8(0).u8(0);
        putTable(out, globalTable, globalEntries_);
    }
    if (loopCount >= 0) {
        static constexpr std::uint8_t kLoopBlock[] = {kExtensionIntroducer,
                                                      kApplicationLabel,
                                                      11,
                                                      'N',
                                                      'E',
                                                      'T',
                                                      'S',
                                                      'C',
                                                      'A',
                                                      'P',
                                                      'E',
                                                      '2',
                                                      '.',
                                                      '0',
                                                      3,
                                                      1};
        out.bytes(kLoopBlock).u16(static_cast<std::uint16_t>(loopCount)).u8(0);
    }
}

GifWriter::~GifWriter() = default;

void GifWriter::flush(bool always) {
    // Pieces of about this size keep the calls to the sink few.
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    if (!sink_ || failed_ || (!always && bytes_.size() < kPiece))
        return;
    if (!sink_(bytes_))
        failed_ = true;
    bytes_.clear();
    lastDelayAt_ = kNoImage;
}

void GifWriter::cutSubBlocks(bool last) {
    std::size_t at = 0;
    while (codes_.size() - at >= 255 || (last && at < codes_.size())) {
        const std::size_t length = std::min<std::size_t>(255, codes_.size() - at);
        bytes_.push_back(static_cast<std::uint8_t>(length));
        bytes_.insert(bytes_.end(), codes_.begin() + static_cast<std::ptrdiff_t>(at),
                      codes_.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    codes_.erase(codes_.begin(), codes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void GifWriter::addImage(const GifImage& image) {
    beginImage(image);
    addIndices(image.indices);
    endImage();
}

void GifWriter::beginImage(const GifImage& image) {
    // The image before is final now; its delay can no longer grow.
    flush(false);
    cinaro::ByteWriter out(bytes_);
    const bool transparent = image.transparentIndex >= 0;
    out.u8(kExtensionIntroducer).u8(kGraphicControlLabel).u8(4);
    out.u8(static_cast<std::uint8_t>((static_cast<unsigned>(image.disposal) << 2) |
                                     (transparent ? 1 : 0)));
    lastDelayAt_ = bytes_.size();
    out.u16(image.delayCs);
    out.u8(static_cast<std::uint8_t>(transparent ? image.transparentIndex : 0)).u8(0);

    out.u8(kImageSeparator).u16(image.left).u16(image.top).u16(image.width).u16(image.height);
    std::size_t entries = globalEntries_;
    if (image.localTable.empty()) {
        out.u8(0);
    } else {
        const std::size_t bits = tableBits(image.localTable.size() / 3);
        entries = std::size_t{1} << bits;
        out.u8(static_cast<std::uint8_t>(0x80 | (bits - 1)));
        putTable(out, image.localTable, entries);
    }
    const int minCodeSize = image.minCodeSize > 0
                                ? std::clamp(image.minCodeSize, 2, 8)
                                : static_cast<int>(std::max<std::size_t>(2, tableBits(entries)));
    out.u8(static_cast<std::uint8_t>(minCodeSize));
    codes_.clear();
    lzw_->begin(minCodeSize, codes_);
}

void GifWriter::addIndices(std::span<const std::uint8_t> indices,
                           std::span<const std::uint8_t> alternatives, bool alternativesFirst) {
    if (alternatives.empty())
        lzw_->add(indices);
    else
        lzw_->add(indices, alternatives, alternativesFirst);
    if (codes_.size() >= 255)
        cutSubBlocks(false);
}

void GifWriter::endImage() {
    lzw_->end();
    cutSubBlocks(true);
    bytes_.push_back(0);
}

bool GifWriter::extendDelay(std::uint16_t delayCs) {
    if (lastDelayAt_ == kNoImage)
        return false;
    const unsigned sum =
        (bytes_[lastDelayAt_] | (bytes_[lastDelayAt_ + 1] << 8)) + unsigned{delayCs};
    if (sum > 0xFFFF)
        return false;
    cinaro::ByteWriter(bytes_).patchU16(lastDelayAt_, static_cast<std::uint16_t>(sum));
    return true;
}

std::vector<std::uint8_t> GifWriter::finish() {
    lastDelayAt_ = kNoImage;
    bytes_.push_back(kTrailer);
    if (!sink_)
        return std::move(bytes_);
    flush(true);
    return {};
}

GifRect changedRect(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                    int width, int height) {
    const int w = width;
    int left = w, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* b = before.data() + static_cast<std::size_t>(w) * y;
        const std::uint8_t* a = after.data() + static_cast<std::size_t>(w) * y;
        if (std::equal(a, a + w, b))
            continue;
        top = std::min(top, y);
        bottom = y;
        int x0 = 0;
        while (a[x0] == b[x0])
            ++x0;
        int x1 = w - 1;
        while (a[x1] == b[x1])
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (right < 0)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

namespace {

// The colour each index shows, as one number, for comparing pictures
// across palettes.
std::array<std::uint32_t, 256> coloursOf(std::span<const std::uint8_t> table) {
    std::array<std::uint32_t, 256> out{};
    for (std::size_t i = 0; i < out.size() && 3 * i + 2 < table.size(); ++i)
        out[i] = (std::uint32_t{table[3 * i]} << 16) | (std::uint32_t{table[3 * i + 1]} << 8) |
                 table[3 * i + 2];
    return out;
}

struct ExportScratch {
    std::vector<std::uint8_t> keptMask, own, kept, row, alternativeRow;
    std::vector<std::uint8_t> trialCodes[2];
};

const std::uint8_t* rowOf(const std::uint8_t* pixels, int width, int y) {
    return pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
}

// The index written for each index of the frame's pixels.
struct Renumbering {
    std::array<std::uint8_t, 256> newOf{};
    bool identity = true;
};

Renumbering renumberingOf(const GifFrame& frame) {
    Renumbering r;
    for (std::size_t i = 0; i < r.newOf.size(); ++i) {
        r.newOf[i] =
            frame.newIndexOf.size() == 256 ? frame.newIndexOf[i] : static_cast<std::uint8_t>(i);
        r.identity = r.identity && r.newOf[i] == i;
    }
    return r;
}

// A new palette changes the colours of pixels that keep their index, and
// a new palette or one that holds a colour twice may leave pixels of a new
// index in their old colour; a pixel is then kept by its colour, not its
// index.
struct Recolouring {
    bool on = false;
    // Where the palette stays, a row whose indices stay keeps its colours.
    bool samePalette = false;
    std::array<std::uint32_t, 256> oldColours{}, newColours{};
};

// Whether two entries of `table` show one colour, so that a pixel can
// change its index and keep its colour.
bool repeatsAColour(std::span<const std::uint8_t> table) {
    std::array<std::uint32_t, 256> sorted = coloursOf(table);
    const std::size_t entries = std::min<std::size_t>(sorted.size(), table.size() / 3);
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(entries));
    return std::adjacent_find(sorted.begin(),
                              sorted.begin() + static_cast<std::ptrdiff_t>(entries)) !=
           sorted.begin() + static_cast<std::ptrdiff_t>(entries);
}

Recolouring recolouringOf(const GifFrame& frame) {
    Recolouring r;
    if (frame.beforePixels.empty())
        return r;
    r.samePalette = std::equal(frame.palette.begin(), frame.palette.end(),
                               frame.beforePalette.begin(), frame.beforePalette.end());
    r.on = !r.samePalette || repeatsAColour(frame.palette);
    if (r.on) {
        r.oldColours = coloursOf(frame.beforePalette);
        r.newColours = coloursOf(frame.palette);
    }
    return r;
}

// The rectangle of the pixels that look different from the frame before;
// the whole picture for the first frame.
GifRect areaToDraw(const GifFrame& frame, const Recolouring& recolour) {
    const int width = frame.width;
    if (frame.beforePixels.empty())
        return GifRect{0, 0, width, frame.height};
    if (!recolour.on)
        return changedRect(frame.beforePixels, frame.pixels, width, frame.height);
    // In one palette, pixels that keep their index keep their colour.
    auto sameAt = [&](const std::uint8_t* b, const std::uint8_t* a, int x) {
        return (recolour.samePalette && b[x] == a[x]) ||
               recolour.oldColours[b[x]] == recolour.newColours[a[x]];
    };
    int left = width, right = -1, top = frame.height, bottom = -1;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* b = rowOf(frame.beforePixels.data(), width, y);
        const std::uint8_t* a = rowOf(frame.pixels.data(), width, y);
        if (recolour.samePalette && std::equal(a, a + width, b))
            continue;
        int x0 = 0;
        while (x0 < width && sameAt(b, a, x0))
            ++x0;
        if (x0 == width)
            continue;
        int x1 = width - 1;
        while (sameAt(b, a, x1))
            --x1;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    return right < 0 ? GifRect{0, 0, 1, 1} : GifRect{left, top, right - left + 1, bottom - top + 1};
}

// Whether the frame shows the very colours of the frame before, for the
// rectangle areaToDraw gave it: one pixel at the corner when nothing changed.
bool nothingChanges(const GifFrame& frame, const Recolouring& recolour, GifRect rect) {
    if (frame.beforePixels.empty() || rect.left != 0 || rect.top != 0 || rect.width != 1 ||
        rect.height != 1)
        return false;
    const std::uint8_t b = frame.beforePixels[0];
    const std::uint8_t a = frame.pixels[0];
    return recolour.on ? recolour.oldColours[b] == recolour.newColours[a] : b == a;
}

// Fills `keptMask` with which pixels of `rect` keep their colour (none for
// the first frame) and `used` with the indices the other pixels draw, in the
// frame's numbering; returns whether any pixel is kept.
bool markKept(const GifFrame& frame, const Recolouring& recolour, GifRect rect,
              std::vector<std::uint8_t>& keptMask, std::array<bool, 256>& used) {
    const auto rectWidth = static_cast<std::size_t>(rect.width);
    const bool first = frame.beforePixels.empty();
    keptMask.resize(first ? 0 : rectWidth * static_cast<std::size_t>(rect.height));
    used = {};
    if (first) {
        std::array<std::array<bool, 256>, 4> seen{};
        for (std::size_t i = 0; i < frame.pixels.size(); ++i)
            seen[i & 3][frame.pixels[i]] = true;
        for (std::size_t i = 0; i < used.size(); ++i)
            used[i] = seen[0][i] || seen[1][i] || seen[2][i] || seen[3][i];
        return false;
    }
    bool anyKept = false;
    // Four tables, so that runs of one index do not wait on one byte.
    std::array<std::array<std::uint8_t, 256>, 4> drawn{};
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint8_t* b = rowOf(frame.beforePixels.data(), frame.width, y) + rect.left;
        const std::uint8_t* a = rowOf(frame.pixels.data(), frame.width, y) + rect.left;
        std::uint8_t* mask = keptMask.data() + rectWidth * static_cast<std::size_t>(y - rect.top);
        if (recolour.on && !recolour.samePalette) {
            for (std::size_t x = 0; x < rectWidth; ++x)
                mask[x] = recolour.oldColours[b[x]] == recolour.newColours[a[x]];
        } else {
            for (std::size_t x = 0; x < rectWidth; ++x)
                mask[x] = b[x] == a[x];
            // A new index may show the colour of the old one.
            if (recolour.on)
                for (std::size_t x = 0; x < rectWidth; ++x)
                    if (!mask[x])
                        mask[x] = recolour.oldColours[b[x]] == recolour.newColours[a[x]];
        }
        // Eight pixels at a time: stretches that keep their colour draw
        // nothing and are passed over.
        constexpr std::uint64_t kAllKept = 0x0101010101010101u;
        std::uint64_t kept = 0;
        std::size_t x = 0;
        for (; x + 8 <= rectWidth; x += 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, mask + x, 8);
            kept |= eight;
            if (eight == kAllKept)
                continue;
            for (std::size_t k = x; k < x + 8; ++k)
                drawn[k & 3][a[k]] |= static_cast<std::uint8_t>(mask[k] ^ 1);
        }
        for (; x < rectWidth; ++x) {
            kept |= mask[x];
            drawn[x & 3][a[x]] |= static_cast<std::uint8_t>(mask[x] ^ 1);
        }
        anyKept = anyKept || kept != 0;
    }
    for (std::size_t i = 0; i < used.size(); ++i)
        used[i] = (drawn[0][i] | drawn[1][i] | drawn[2][i] | drawn[3][i]) != 0;
    return anyKept;
}

// The transparent index must be one that no drawn pixel needs; -1 for none.
// Kept pixels with no index free for them are drawn as they are, which
// marks every index used.
int chooseTransparent(const GifFrame& frame, std::size_t entries, bool anyKept,
                      std::array<bool, 256>& used) {
    if (frame.beforePixels.empty())
        return -1;
    int transparent = -1;
    for (std::size_t i = 0; anyKept && i < entries && transparent < 0; ++i)
        if (!used[i])
            transparent = static_cast<int>(i);
    if (anyKept && transparent < 0)
        used.fill(true);
    return transparent;
}

// Codes only as wide as the indices drawn need: fewer bits for the many
// small images of a picture of few colours.
int minCodeSizeFor(const std::array<bool, 256>& used, int transparent) {
    int highest = std::max(transparent, 0);
    for (int i = 255; i > highest; --i) {
        if (used[static_cast<std::size_t>(i)]) {
            highest = i;
            break;
        }
    }
    return std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(highest))));
}

// The rows of `rect`, renumbered and widened `scale` times to the image's
// `imageWidth`, each handed to `out` as the indices to code and, where the
// image has a transparent index, each pixel's alternative: its own index
// where it is kept. `out` returns false to stop.
template <typename RowSink>
void forEachRow(const GifFrame& frame, GifRect rect, int scale, std::size_t imageWidth,
                const Renumbering& renumbering, int transparent, ExportScratch& scratch,
                RowSink&& out) {
    const auto rectWidth = static_cast<std::size_t>(rect.width);
    const auto scaleSize = static_cast<std::size_t>(scale);
    const std::vector<std::uint8_t>& keptMask = scratch.keptMask;
    std::vector<std::uint8_t>& own = scratch.own;
    std::vector<std::uint8_t>& kept = scratch.kept;
    std::vector<std::uint8_t>& row = scratch.row;
    std::vector<std::uint8_t>& alternativeRow = scratch.alternativeRow;
    own.resize(rectWidth);
    kept.resize(transparent >= 0 ? rectWidth : 0);
    row.resize(scale > 1 ? imageWidth : 0);
    alternativeRow.resize(scale > 1 && transparent >= 0 ? row.size() : 0);
    auto widen = [&](const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& widened) {
        std::uint8_t* p = widened.data();
        for (std::size_t x = 0; x < rectWidth; ++x, p += scaleSize)
            std::memset(p, source[x], scaleSize);
    };
    const std::array<std::uint8_t, 256>& newOf = renumbering.newOf;
    const std::span<const std::uint8_t> none;
    // Plain pointers, which the compiler need not reload after each store.
    std::uint8_t* const ownRow = own.data();
    std::uint8_t* const keptRow = kept.data();
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint8_t* a = rowOf(frame.pixels.data(), frame.width, y) + rect.left;
        if (renumbering.identity)
            std::memcpy(ownRow, a, rectWidth);
        else
            for (std::size_t x = 0; x < rectWidth; ++x)
                ownRow[x] = newOf[a[x]];
        if (transparent < 0) {
            if (scale == 1) {
                if (!out(own, none))
                    return;
                continue;
            }
            widen(own, row);
            for (int repeat = 0; repeat < scale; ++repeat)
                if (!out(row, none))
                    return;
            continue;
        }
        const std::uint8_t* mask =
            keptMask.data() + rectWidth * static_cast<std::size_t>(y - rect.top);
        const auto t = static_cast<std::uint8_t>(transparent);
        for (std::size_t x = 0; x < rectWidth; ++x) {
            const auto m = static_cast<std::uint8_t>(0 - mask[x]);
            keptRow[x] = static_cast<std::uint8_t>((t & m) | (ownRow[x] & ~m));
        }
        if (scale == 1) {
            if (!out(kept, own))
                return;
            continue;
        }
        widen(kept, row);
        widen(own, alternativeRow);
        for (int repeat = 0; repeat < scale; ++repeat)
            if (!out(row, alternativeRow))
                return;
    }
}

// Whether an image whose kept pixels may also be coded as their own
// indices comes out smaller with those tried first. Told by coding its
// first pixels both ways: the whole of a small image.
bool ownIndicesFirst(const GifFrame& frame, GifRect rect, int scale, std::size_t imageWidth,
                     const Renumbering& renumbering, int transparent, int minCodeSize,
                     ExportScratch& scratch) {
    constexpr std::size_t kTrialPixels = std::size_t{1} << 14;
    static thread_local LzwEncoder transparentFirst, ownFirst;
    std::vector<std::uint8_t>& codesA = scratch.trialCodes[0];
    std::vector<std::uint8_t>& codesB = scratch.trialCodes[1];
    codesA.clear();
    codesB.clear();
    transparentFirst.begin(minCodeSize, codesA);
    ownFirst.begin(minCodeSize, codesB);
    std::size_t coded = 0;
    forEachRow(frame, rect, scale, imageWidth, renumbering, transparent, scratch,
               [&](std::span<const std::uint8_t> indices, std::span<const std::uint8_t> own) {
                   transparentFirst.add(indices, own, false);
                   ownFirst.add(indices, own, true);
                   coded += indices.size();
                   return coded < kTrialPixels;
               });
    transparentFirst.end();
    ownFirst.end();
    return codesB.size() < codesA.size();
}

void writeRows(GifWriter& writer, const GifFrame& frame, GifRect rect, int scale,
               std::size_t imageWidth, const Renumbering& renumbering, int transparent,
               bool alternativesFirst, ExportScratch& scratch) {
    forEachRow(frame, rect, scale, imageWidth, renumbering, transparent, scratch,
               [&](std::span<const std::uint8_t> indices, std::span<const std::uint8_t> own) {
                   writer.addIndices(indices, own, alternativesFirst);
                   return !writer.failed();
               });
}

}  // namespace

void IndexRenumbering::note(std::span<const std::uint8_t> picture) {
    settled_ = false;
    if (last_.size() != picture.size()) {
        for (std::uint8_t v : picture)
            ++drawn_[v];
        last_.assign(picture.begin(), picture.end());
        return;
    }
    // Every index a picture shows was drawn in the first or where it
    // changed. Unchanged stretches are passed over a block at a time, and
    // only changed blocks are kept for the next picture.
    constexpr std::size_t kBlock = 512;
    for (std::size_t at = 0; at < picture.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, picture.size() - at);
        std::uint8_t* last = last_.data() + at;
        const std::uint8_t* now = picture.data() + at;
        if (std::memcmp(last, now, n) == 0)
            continue;
        for (std::size_t i = 0; i < n; ++i)
            drawn_[now[i]] += last[i] != now[i];
        std::memcpy(last, now, n);
    }
}

void IndexRenumbering::settle() {
    if (settled_)
        return;
    settled_ = true;
    // The counting is over; the last picture is no longer needed.
    std::vector<std::uint8_t>().swap(last_);
    std::array<std::uint8_t, 256> order{};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint8_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return drawn_[a] > drawn_[b]; });
    moves_ = false;
    drawnCount_ = static_cast<std::size_t>(
        std::count_if(drawn_.begin(), drawn_.end(), [](std::uint64_t n) { return n > 0; }));
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        newOf_[order[rank]] = static_cast<std::uint8_t>(rank);
        moves_ = moves_ || order[rank] != rank;
    }
}

std::span<const std::uint8_t> IndexRenumbering::newIndexOf() {
    settle();
    return newOf_;
}

std::vector<std::uint8_t> IndexRenumbering::table(std::span<const std::uint8_t> table) {
    settle();
    // Entries no picture draws come last and are left out.
    std::vector<std::uint8_t> out(std::min(table.size(), 3 * std::max<std::size_t>(drawnCount_, 1)),
                                  0);
    for (std::size_t i = 0; i < newOf_.size(); ++i) {
        if (3 * std::size_t{newOf_[i]} + 2 >= out.size() || 3 * i + 2 >= table.size())
            continue;
        std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(3 * i), 3,
                    out.begin() + 3 * newOf_[i]);
    }
    return out;
}

void addExportFrame(GifWriter& writer, const GifFrame& frame, int scale,
                    std::span<const std::uint8_t> localTable, std::uint16_t delayCs) {
    const Renumbering renumbering = renumberingOf(frame);
    const Recolouring recolour = recolouringOf(frame);
    const GifRect rect = areaToDraw(frame, recolour);
    // A frame that shows what the one before shows only lengthens it; the
    // delays still add up to the true time.
    if (nothingChanges(frame, recolour, rect) && writer.extendDelay(delayCs))
        return;

    // Working rows, kept from image to image: an animation of many small
    // images would otherwise spend its time allocating them.
    static thread_local ExportScratch scratch;
    std::array<bool, 256> used{};
    const bool anyKept = markKept(frame, recolour, rect, scratch.keptMask, used);
    // In the numbering written.
    {
        std::array<bool, 256> renumbered{};
        for (std::size_t i = 0; i < used.size(); ++i)
            renumbered[renumbering.newOf[i]] = used[i];
        used = renumbered;
    }
    // The table as written, padded to a power of two.
    const std::size_t entries =
        localTable.empty() ? writer.globalEntries()
                           : std::bit_ceil(std::clamp<std::size_t>(localTable.size() / 3, 2, 256));
    const int transparent = chooseTransparent(frame, entries, anyKept, used);

    GifImage image;
    image.left = static_cast<std::uint16_t>(rect.left * scale);
    image.top = static_cast<std::uint16_t>(rect.top * scale);
    image.width = static_cast<std::uint16_t>(rect.width * scale);
    image.height = static_cast<std::uint16_t>(rect.height * scale);
    image.localTable.assign(localTable.begin(), localTable.end());
    image.disposal = GifDisposal::Keep;
    image.transparentIndex = transparent;
    image.delayCs = delayCs;
    image.minCodeSize = minCodeSizeFor(used, transparent);
    const bool alternativesFirst =
        transparent >= 0 && ownIndicesFirst(frame, rect, scale, image.width, renumbering,
                                            transparent, image.minCodeSize, scratch);
    writer.beginImage(image);
    writeRows(writer, frame, rect, scale, image.width, renumbering, transparent, alternativesFirst,
              scratch);
    writer.endImage();
}

bool usesScreenTable(const GifFile& screen, const GifImage& image) {
    return !screen.globalTable.empty() &&
           (image.localTable.empty() || image.localTable == screen.globalTable);
}

bool outlineGif(std::span<const std::uint8_t> bytes,
                const std::function<bool(const GifFile& screen, std::string& error)>& onScreen,
                std::size_t maxFrames, GifOutline& outline, std::string& error) {
    bool refused = false;
    const bool walked = walkGif(
        bytes, outline.screen,
        [&](const GifFile& gif, std::string& why) {
            refused = !onScreen(gif, why);
            return !refused;
        },
        [&](const GifImage& image, const GifCodes&, std::string& why) {
            outline.sameTable = outline.sameTable && usesScreenTable(outline.screen, image);
            if (++outline.images > maxFrames) {
                why = "makes more than " + std::to_string(maxFrames) + " frames";
                refused = true;
                return false;
            }
            return true;
        },
        error);
    if (!walked && !refused)
        error = "is not a readable GIF (" + error + ")";
    return walked;
}

}  // namespace flitool

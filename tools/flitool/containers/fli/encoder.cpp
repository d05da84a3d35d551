#include "tools/flitool/containers/fli/encoder.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cinaro/fli/byte_writer.h"

namespace flitool {

namespace {

using cinaro::kPixelCount;
using cinaro::kScreenHeight;
using cinaro::kScreenWidth;

constexpr int kWidth = kScreenWidth;

// Limits of the line packets: an 8-bit packet count, an 8-bit skip, and a
// signed 8-bit size whose two signs carry at most 127 and 128 pixels.
constexpr int kMaxPacketsPerLine = 255;
constexpr int kMaxSkip = 255;
constexpr int kMaxPositiveSize = 127;
constexpr int kMaxNegativeSize = 128;

// The smallest FLI_BRUN payload: every line takes its packet count and at
// least three runs of 2 bytes (320 pixels in runs of at most 127).
constexpr std::size_t kSmallestBrunBytes =
    kScreenHeight * (1 + 2 * ((kWidth + kMaxPositiveSize - 1) / kMaxPositiveSize));

// Costs of line codings are compared as (bytes, packets): packed into one
// number so that sums and comparisons stay plain integer operations.
using Cost = std::int64_t;
constexpr Cost kByte = Cost{1} << 20;
constexpr Cost kPacket = 1;
constexpr Cost kUnreachable = std::numeric_limits<Cost>::max() / 4;

int packetsOf(Cost cost) {
    return static_cast<int>(cost % kByte);
}

// Minimum over a window of positions whose both ends only move forward,
// in storage for one line that the caller keeps.
class SlidingMin {
  public:
    SlidingMin(int* positions, Cost* keys) : positions_(positions), keys_(keys) {}
    void push(int position, Cost key) {
        while (tail_ > head_ && keys_[tail_ - 1] >= key)
            --tail_;
        positions_[tail_] = position;
        keys_[tail_] = key;
        ++tail_;
    }
    void dropBefore(int position) {
        while (head_ < tail_ && positions_[head_] < position)
            ++head_;
    }
    bool empty() const { return head_ == tail_; }
    int position() const { return positions_[head_]; }
    Cost key() const { return keys_[head_]; }

  private:
    int* positions_;
    Cost* keys_;
    int head_ = 0;
    int tail_ = 0;
};

enum class Step : std::uint8_t { None, Literal, Run, Empty, Skip };

struct Packet {
    int skip = 0;  // only for FLI_LC
    Step kind = Step::Literal;
    int start = 0;
    int length = 0;
};

template <typename C>
struct LcEntry {
    C key;
    int position;
};

// The FLI_LC cost pass counts in 32 bits where a line's costs fit them,
// which halves its windows: a byte must outweigh any number of packets
// (at most one a pixel, and one per 255 for the skips), and the dearest
// coding (three bytes a pixel) must stay far below the unreachable.
template <typename C, int kByteBits>
struct LcCounting {
    using Cost = C;
    static constexpr C kByte = C{1} << kByteBits;
    static constexpr C kUnreachable = std::numeric_limits<C>::max() / 4;
    // A packet's skip and size bytes.
    static constexpr C kHeader = 2 * kByte + 1;
};
using WideLcCounting = LcCounting<Cost, 20>;
using NarrowLcCounting = LcCounting<std::int32_t, 11>;
constexpr int kNarrowLcLine = 1000;
static_assert(kNarrowLcLine + kNarrowLcLine / kMaxSkip + 1 < NarrowLcCounting::kByte);
static_assert(Cost{3} * kNarrowLcLine * NarrowLcCounting::kByte <
              NarrowLcCounting::kUnreachable / 8);

// How the FLI_LC cost pass reaches a position: the step and the start of
// the packet that ends there, and the start of the skip that ends there.
struct LcStep {
    int endFrom;
    int dataFrom;
    Step endHow;
};

// The working storage of the line codings, kept from line to line and
// grown to the widest line seen.
struct LineWork {
    std::vector<Cost> costA;
    std::vector<Step> how;
    std::vector<int> fromA;
    std::vector<int> positions[2];
    std::vector<Cost> keys[2];
    std::vector<LcEntry<Cost>> windows[3];
    std::vector<LcEntry<std::int32_t>> narrowWindows[3];
    std::vector<LcStep> lcSteps;
    std::vector<Packet> packets;
    void prepare(int width) {
        const auto n = static_cast<std::size_t>(width) + 2;
        if (costA.size() >= n)
            return;
        for (auto* v : {&costA, &keys[0], &keys[1]})
            v->resize(n);
        for (auto* v : {&fromA, &positions[0], &positions[1]})
            v->resize(n);
        how.resize(n);
        for (auto& v : windows)
            v.resize(n);
        for (auto& v : narrowWindows)
            v.resize(n);
        lcSteps.resize(n);
    }
    SlidingMin window(int i) { return SlidingMin(positions[i].data(), keys[i].data()); }
    template <typename C>
    LcEntry<C>* lcWindow(int i) {
        if constexpr (sizeof(C) == sizeof(std::int32_t))
            return narrowWindows[i].data();
        else
            return windows[i].data();
    }
};

LineWork& lineWork(int width) {
    static thread_local LineWork work;
    work.prepare(width);
    return work;
}

// One line of `width` pixels in FLI_BRUN, packet count first: the fewest
// bytes, and among those the fewest packets. With `packetLimit` the line
// keeps to 255 packets; without it (FLC), a count past 255 is stored as 0.
void encodeBrunLine(const std::uint8_t* line, int width, std::vector<std::uint8_t>& out,
                    bool packetLimit = true) {
    LineWork& work = lineWork(width);
    Cost* best = work.costA.data();
    Step* how = work.how.data();
    int* from = work.fromA.data();
    SlidingMin runs = work.window(0);
    SlidingMin literals = work.window(1);
    best[0] = 0;
    runs.push(0, 0);
    literals.push(0, 0);
    int runStart = 0;
    for (int y = 1; y <= width; ++y) {
        if (y >= 2 && line[y - 1] != line[y - 2])
            runStart = y - 1;
        best[y] = kUnreachable;
        runs.dropBefore(std::max(y - kMaxPositiveSize, runStart));
        if (!runs.empty()) {
            best[y] = runs.key() + 2 * kByte + kPacket;
            how[y] = Step::Run;
            from[y] = runs.position();
        }
        literals.dropBefore(y - kMaxNegativeSize);
        if (!literals.empty()) {
            const Cost viaLiteral = literals.key() + (y + 1) * kByte + kPacket;
            if (viaLiteral < best[y]) {
                best[y] = viaLiteral;
                how[y] = Step::Literal;
                from[y] = literals.position();
            }
        }
        runs.push(y, best[y]);
        literals.push(y, best[y] - y * kByte);
    }

    std::vector<Packet>& packets = work.packets;
    packets.clear();
    if (!packetLimit || packetsOf(best[width]) <= kMaxPacketsPerLine) {
        for (int y = width; y > 0; y = from[y])
            packets.push_back({0, how[y], from[y], y - from[y]});
        std::reverse(packets.begin(), packets.end());
    } else {
        // Never cheaper, but always within the packet limit.
        for (int x = 0; x < width; x += kMaxNegativeSize)
            packets.push_back({0, Step::Literal, x, std::min(kMaxNegativeSize, width - x)});
    }
    out.push_back(static_cast<std::uint8_t>(packets.size() <= 255 ? packets.size() : 0));
    for (const Packet& p : packets) {
        if (p.kind == Step::Run) {
            out.push_back(static_cast<std::uint8_t>(p.length));
            out.push_back(line[p.start]);
        } else {
            out.push_back(static_cast<std::uint8_t>(-p.length));
            out.insert(out.end(), line + p.start, line + p.start + p.length);
        }
    }
}

// A window minimum for the FLI_LC cost pass, over positions that only
// move forward: keys rise strictly from head to tail, so that of equal
// keys the later position is kept. The keys at both ends are kept out of
// memory too, since the next step needs them at once, and a restart is a
// selection rather than a branch: which pixels end a run or a skip is hard
// to foretell. Entry 0 holds a key below all others, where a pop stops.
template <typename C>
struct LcWindow {
    LcEntry<C>* at;
    int head = 1;
    int tail = 1;
    LcEntry<C> first{};
    C lastKey = std::numeric_limits<C>::min();

    explicit LcWindow(LcEntry<C>* storage) : at(storage) {
        at[0].key = std::numeric_limits<C>::min();
    }
    // Only `position` is left in the window.
    void restart(int position, C key) { push(true, position, key); }
    // With `alone`, the window holds only `position` from now on.
    void push(bool alone, int position, C key) {
        // A key at or below the head's pops all others.
        alone = alone || first.key >= key;
        // Without `alone` the loop stops at the head at the latest; with
        // it, whatever it pops is dropped anyway.
        while (lastKey >= key)
            lastKey = at[--tail - 1].key;
        tail = alone ? 1 : tail;
        head = alone ? 1 : head;
        const LcEntry<C> entry{key, position};
        at[tail++] = entry;
        first = alone ? entry : first;
        lastKey = key;
    }
    // The window's lower end moved on by one position at most, so at most
    // one entry falls out; the window is never empty here.
    void dropBefore(int position) {
        if (first.position < position)
            first = at[++head];
    }
    const LcEntry<C>& min() const { return first; }
    // The last entry stands for `position` from now on, with its key.
    void moveLast(int position) {
        at[tail - 1].position = position;
        first.position = head == tail - 1 ? position : first.position;
    }
    // The lower end moved on by any number of positions, short of the last entry.
    void dropAllBefore(int position) {
        while (first.position < position)
            first = at[++head];
    }
};

struct LcCosts {
    int finish;   // where the unchanged pixels at the end of the line begin
    int packets;  // of the best coding whose last packet ends there
};

// The costs of the best FLI_LC codings of every start of the line up to
// its last change: at each y, the best coding of pixels 0..y-1 whose last
// packet ends at y (end), and the same followed by a packet header whose
// skip ends at y (data); lcSteps in `work` keeps the steps
// that reach them. A coding that ends past the last change is never
// cheaper, since its last packet cut back to there costs no more. The line
// holds a change.
template <typename Counting>
LcCosts findLcCosts(const std::uint8_t* before, const std::uint8_t* after, int width,
                    LineWork& work) {
    using C = typename Counting::Cost;
    constexpr C kLcByte = Counting::kByte;
    constexpr C kLcHeader = Counting::kHeader;
    constexpr C kLcUnreachable = Counting::kUnreachable;
    LcStep* const steps = work.lcSteps.data();

    // Eight pixels at a time up to the eight that hold the first and the
    // last change.
    auto sameEight = [&](int x) { return std::memcmp(before + x, after + x, 8) == 0; };
    int firstChange = 0;
    while (firstChange + 8 <= width && sameEight(firstChange))
        firstChange += 8;
    while (before[firstChange] == after[firstChange])
        ++firstChange;
    int lastEnd = width;
    while (lastEnd >= 8 && sameEight(lastEnd - 8))
        lastEnd -= 8;
    while (before[lastEnd - 1] == after[lastEnd - 1])
        --lastEnd;
    // When one skip reaches the first change, the first packet starts
    // there: one that starts sooner costs more as a literal, the same as a
    // run (and ties keep the later start), so the costs begin at it.
    const int origin = firstChange <= kMaxSkip ? firstChange : 0;

    // Skips end where a packet may start; literals and runs start there.
    // Each window holds the positions a packet of its kind may reach y from.
    LcWindow<C> skips(work.lcWindow<C>(0));
    LcWindow<C> literals(work.lcWindow<C>(1));
    LcWindow<C> runs(work.lcWindow<C>(2));
    C last = origin == 0 ? 0 : kLcUnreachable;
    steps[origin] = {origin, 0, Step::None};
    skips.restart(origin, last);
    literals.restart(origin, kLcHeader - origin * kLcByte);
    runs.restart(origin, kLcHeader);
    int unchangedStart = origin;
    int runStart = origin;
    for (int y = origin + 1; y <= lastEnd; ++y) {
        // Selections rather than branches: which way each pixel goes is
        // hard to foretell.
        const bool changed = before[y - 1] != after[y - 1];
        literals.dropBefore(y - kMaxPositiveSize);
        runs.dropBefore(std::max(y - kMaxNegativeSize, runStart));
        skips.dropBefore(std::max(y - kMaxSkip, unchangedStart));
        const LcEntry<C> literal = literals.min();
        const LcEntry<C> run = runs.min();
        const LcEntry<C> skip = skips.min();

        const C viaLiteral = literal.key + y * kLcByte;
        const C viaRun = run.key + kLcByte;
        // A tie keeps the literal.
        const bool byRun = viaRun < viaLiteral;
        C end = byRun ? viaRun : viaLiteral;
        Step how = byRun ? Step::Run : Step::Literal;
        int from = byRun ? run.position : literal.position;

        // No skip passes over a changed pixel.
        C data = changed ? kLcUnreachable : skip.key + kLcHeader;
        int dataStart = skip.position;
        // A packet of size 0 carries a skip longer than one byte can hold.
        const bool empty = data < end;
        end = empty ? data : end;
        how = empty ? Step::Empty : how;
        from = empty ? y : from;
        const bool headerHere = end + kLcHeader < data;
        data = headerHere ? end + kLcHeader : data;
        dataStart = headerHere ? y : dataStart;

        steps[y] = {from, dataStart, how};
        last = end;
        unchangedStart = changed ? y : unchangedStart;
        skips.push(changed, y, end);
        literals.push(false, y, data - y * kLcByte);
        // A run reaches on from y only while the next pixel repeats this one.
        const bool runEnds = y < lastEnd && after[y] != after[y - 1];
        runStart = runEnds ? y : runStart;
        runs.push(runEnds, y, data);

        // An empty packet at y, which only a skip from `skip` reaches for
        // the same cost as its own (m + header, m the skip's key), begins a
        // stretch of unchanged pixels in which every step is the same until
        // that skip falls out of reach or a changed pixel comes: no literal
        // or run reaches past m + header, since every position they start
        // from costs that much or more from here on (the literal's window
        // holds y alone, whose literal costs a byte more; every run's key
        // is above m + header less a byte, or the run's packet would have
        // been cheaper than the empty one), so each step takes an empty
        // packet reached by that skip again. Each step of the loop is a
        // chain of window updates that waits on the step before, and in
        // pictures of few changes most of a line's steps fall in such
        // stretches; so the steps are written in one go and the windows set
        // to what those steps would leave: each newer empty packet replaces
        // the last entry of the skips and of the runs (equal keys keep the
        // later position), the literals hold the last position alone, and
        // the runs restart where a run of the new pixels ends or drop what
        // falls behind their reach. Ties are untouched, since every step is
        // the one the loop would take.
        if (how == Step::Empty) {
            const int reach = std::min(skip.position + kMaxSkip, lastEnd - 1);
            int stretchEnd = y;
            while (stretchEnd + 8 <= reach && sameEight(stretchEnd))
                stretchEnd += 8;
            while (stretchEnd < reach && before[stretchEnd] == after[stretchEnd])
                ++stretchEnd;
            if (stretchEnd > y + 1) {
                for (int k = y + 1; k <= stretchEnd; ++k)
                    steps[k] = {k, skip.position, Step::Empty};
                skips.moveLast(stretchEnd);
                literals.restart(stretchEnd, end - stretchEnd * kLcByte);
                int lastRunStart = stretchEnd;
                while (lastRunStart > y && after[lastRunStart] == after[lastRunStart - 1])
                    --lastRunStart;
                if (lastRunStart > y) {
                    runStart = lastRunStart;
                    runs.restart(stretchEnd, end);
                } else {
                    runs.moveLast(stretchEnd);
                    runs.dropAllBefore(std::max(stretchEnd - kMaxNegativeSize, runStart));
                }
                y = stretchEnd;
            }
        }
    }
    // The last change ends the line's coding.
    assert(unchangedStart == lastEnd);
    return {unchangedStart, static_cast<int>(last % kLcByte)};
}

// The packets of the best coding whose last packet ends at `finish`, from
// the steps findLcCosts left in `work`.
void traceLcPackets(int finish, LineWork& work) {
    const LcStep* steps = work.lcSteps.data();
    std::vector<Packet>& packets = work.packets;
    int y = finish;
    while (y > 0) {
        Packet p;
        p.kind = steps[y].endHow;
        p.start = steps[y].endFrom;
        p.length = y - p.start;
        const int dataStart = p.start;
        p.skip = dataStart - steps[dataStart].dataFrom;
        y = steps[dataStart].dataFrom;
        packets.push_back(p);
    }
    std::reverse(packets.begin(), packets.end());
}

// Never cheaper, but always within the packet limit: skip to the first
// change, then literals up to the last one.
void plainLcPackets(const std::uint8_t* before, const std::uint8_t* after, int width,
                    std::vector<Packet>& packets) {
    int first = 0;
    while (before[first] == after[first])
        ++first;
    int last = width - 1;
    while (before[last] == after[last])
        --last;
    int x = 0;
    while (first - x > kMaxSkip) {
        packets.push_back({kMaxSkip, Step::Empty, x + kMaxSkip, 0});
        x += kMaxSkip;
    }
    int skip = first - x;
    for (x = first; x <= last; x += kMaxPositiveSize) {
        packets.push_back({skip, Step::Literal, x, std::min(kMaxPositiveSize, last + 1 - x)});
        skip = 0;
    }
}

// The packet count and the packets of one FLI_LC line, appended in one piece.
void writeLcPackets(const std::uint8_t* after, std::span<const Packet> packets,
                    std::vector<std::uint8_t>& out) {
    std::size_t size = 1;
    for (const Packet& p : packets)
        size += 2 + static_cast<std::size_t>(p.kind == Step::Run ? 1 : p.length);
    const std::size_t at = out.size();
    out.resize(at + size);
    std::uint8_t* o = out.data() + at;
    *o++ = static_cast<std::uint8_t>(packets.size());
    for (const Packet& p : packets) {
        *o++ = static_cast<std::uint8_t>(p.skip);
        if (p.kind == Step::Run) {
            *o++ = static_cast<std::uint8_t>(-p.length);
            *o++ = after[p.start];
        } else {
            *o++ = static_cast<std::uint8_t>(p.length);
            std::memcpy(o, after + p.start, static_cast<std::size_t>(p.length));
            o += p.length;
        }
    }
}

// One line of FLI_LC that holds at least one changed pixel, packet count
// first: the fewest bytes, and among those the fewest packets. Packets may
// rewrite unchanged pixels when that is cheaper than skipping them.
void encodeLcLine(const std::uint8_t* before, const std::uint8_t* after, int width,
                  std::vector<std::uint8_t>& out) {
    LineWork& work = lineWork(width);
    // Unchanged pixels behind the last packet need no coding.
    const LcCosts best = width <= kNarrowLcLine
                             ? findLcCosts<NarrowLcCounting>(before, after, width, work)
                             : findLcCosts<WideLcCounting>(before, after, width, work);
    std::vector<Packet>& packets = work.packets;
    packets.clear();
    if (best.packets <= kMaxPacketsPerLine)
        traceLcPackets(best.finish, work);
    else
        plainLcPackets(before, after, width, packets);
    writeLcPackets(after, packets, out);
}

// No FLI_BRUN line can be smaller: its count byte, and for each stretch of
// equal pixels the cheaper of copying them, running them, or running whole
// runs of 127 and copying the rest. Packet headers of copies are left out.
std::size_t brunLineFloor(const std::uint8_t* line, int width) {
    std::size_t bytes = 1;
    for (int x = 0; x < width;) {
        int end = x + 1;
        // Eight pixels at a time through long stretches.
        const std::uint64_t eightOf = 0x0101010101010101u * line[x];
        for (std::uint64_t eight = 0; end + 8 <= width; end += 8) {
            std::memcpy(&eight, line + end, 8);
            if (eight != eightOf)
                break;
        }
        while (end < width && line[end] == line[x])
            ++end;
        const int length = end - x;
        const int runs = (length + kMaxPositiveSize - 1) / kMaxPositiveSize;
        const int wholeRuns = length / kMaxPositiveSize;
        bytes += static_cast<std::size_t>(
            std::min({length, 2 * runs, length - (kMaxPositiveSize - 2) * wholeRuns}));
        x = end;
    }
    return bytes;
}

// A weaker floor than brunLineFloor's, in one pass without branches,
// sixteen pixels at a time where SSE2 is there: every stretch of equal pixels
// takes at least a byte, and two once it is two pixels long. It differs
// from brunLineFloor's only on stretches of 128 pixels and more.
std::size_t brunLineQuickFloor(const std::uint8_t* line, int width) {
    if (width < 2)
        return 1 + static_cast<std::size_t>(width);
    // Stretches begin where a pixel differs from the one before it, and
    // become two long where the next one repeats it.
    std::uint32_t starts = 1;
    std::uint32_t longOnes = line[1] == line[0] ? 1 : 0;
    starts += line[1] != line[0] ? 1 : 0;
    int x = 2;
#if defined(__SSE2__)
    // Sixteen pixels at a time, each beside the one and the two before it,
    // counted in byte lanes that are summed before they can overflow.
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t repeats = 0;
    while (x + 16 <= width) {
        __m128i same = zero;
        __m128i begun = zero;
        for (int blocks = 0; blocks < 255 && x + 16 <= width; ++blocks, x += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
            const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x - 1));
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x - 2));
            const __m128i equal = _mm_cmpeq_epi8(here, one);
            // An equal lane is -1.
            same = _mm_sub_epi8(same, equal);
            begun = _mm_sub_epi8(begun, _mm_andnot_si128(_mm_cmpeq_epi8(one, two), equal));
        }
        const __m128i sums = _mm_sad_epu8(same, zero);
        const __m128i begunSums = _mm_sad_epu8(begun, zero);
        repeats += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        longOnes += static_cast<std::uint32_t>(_mm_cvtsi128_si32(begunSums) +
                                               _mm_extract_epi16(begunSums, 4));
    }
    starts += static_cast<std::uint32_t>(x - 2) - repeats;
#endif
    for (; x < width; ++x) {
        const bool same = line[x] == line[x - 1];
        starts += !same;
        longOnes += same & (line[x - 1] != line[x - 2]);
    }
    return 1 + static_cast<std::size_t>(starts) + longOnes;
}

std::size_t rowOffset(int width, int line) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(line);
}

bool lineChanged(const std::uint8_t* before, const std::uint8_t* after, int width = kWidth) {
    return !std::equal(before, before + width, after);
}

bool allZero(std::span<const std::uint8_t> pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 0; });
}

}  // namespace

std::size_t chunkSize(const FrameChunk& chunk) {
    return (cinaro::kChunkHeaderSize + chunk.payload.size() + 1) & ~std::size_t{1};
}

std::size_t frameSize(std::span<const FrameChunk> chunks) {
    std::size_t size = cinaro::kFrameHeaderSize;
    for (const FrameChunk& chunk : chunks)
        size += chunkSize(chunk);
    return size;
}

void writeFrame(std::vector<std::uint8_t>& bytes, std::span<const FrameChunk> chunks) {
    cinaro::ByteWriter w(bytes);
    w.u32(static_cast<std::uint32_t>(frameSize(chunks)))
        .u16(cinaro::kFrameMagic)
        .u16(static_cast<std::uint16_t>(chunks.size()))
        .zeros(8);
    for (const FrameChunk& chunk : chunks) {
        const std::size_t size = chunkSize(chunk);
        w.u32(static_cast<std::uint32_t>(size)).u16(chunk.type).bytes(chunk.payload);
        w.zeros(size - cinaro::kChunkHeaderSize - chunk.payload.size());
    }
}

std::vector<std::uint8_t> encodeColorDelta(std::span<const std::uint8_t> before,
                                           std::span<const std::uint8_t> after) {
    constexpr int kEntries = 256;
    auto changed = [&](int entry) {
        return !std::equal(before.begin() + 3 * entry, before.begin() + 3 * entry + 3,
                           after.begin() + 3 * entry);
    };
    std::vector<std::uint8_t> out;
    cinaro::ByteWriter w(out);
    w.u16(0);
    unsigned packetCount = 0;
    int position = 0;
    for (int entry = 0; entry < kEntries;) {
        if (!changed(entry)) {
            ++entry;
            continue;
        }
        int end = entry;
        while (end < kEntries && changed(end))
            ++end;
        // A skip of one unchanged entry costs a 2-byte packet header, less
        // than the 3 bytes of sending it again, so every gap gets a packet.
        w.u8(static_cast<std::uint8_t>(entry - position));
        // A count byte of 0 stands for 256.
        w.u8(static_cast<std::uint8_t>((end - entry) & 0xFF));
        w.bytes(after.subspan(3 * entry, 3 * (end - entry)));
        ++packetCount;
        position = end;
        entry = end;
    }
    if (packetCount == 0)
        return {};
    w.patchU16(0, static_cast<std::uint16_t>(packetCount));
    return out;
}

std::vector<std::uint8_t> encodeColorFull(std::span<const std::uint8_t> palette) {
    // One packet: skip 0, count 0 (256 entries).
    std::vector<std::uint8_t> out(4 + palette.size());
    out[0] = 1;
    std::copy(palette.begin(), palette.end(), out.begin() + 4);
    return out;
}

std::vector<std::uint8_t> encodeBrun(std::span<const std::uint8_t> pixels) {
    assert(pixels.size() == kPixelCount);
    return *encodeBrunWithin(pixels, kWidth, kScreenHeight, SIZE_MAX, true);
}

std::optional<std::vector<std::uint8_t>> encodeBrunWithin(std::span<const std::uint8_t> pixels,
                                                          int width, int height, std::size_t limit,
                                                          bool packetLimit) {
    assert(pixels.size() >= rowOffset(width, height));
    // floorFrom[line]: no coding of the lines from `line` on is smaller.
    std::vector<std::size_t> floorFrom(static_cast<std::size_t>(height) + 1);
    if (limit != SIZE_MAX) {
        // A line takes at least its count byte and one run per 127 pixels.
        const auto smallestLine =
            static_cast<std::size_t>(1 + 2 * ((width + kMaxPositiveSize - 1) / kMaxPositiveSize));
        if (smallestLine * static_cast<std::size_t>(height) > limit)
            return std::nullopt;
        // Most pictures given a limit are given up on their floor alone;
        // the quick floor finds that at a fraction of brunLineFloor's cost.
        // Both are summed from the top, so that a picture is given up part
        // of the way down.
        std::size_t quickSoFar = 0;
        for (int line = 0; line < height; ++line) {
            quickSoFar += brunLineQuickFloor(pixels.data() + rowOffset(width, line), width);
            if (quickSoFar > limit)
                return std::nullopt;
        }
        std::size_t floorSoFar = 0;
        for (int line = 0; line < height; ++line) {
            const std::size_t lineFloor =
                brunLineFloor(pixels.data() + rowOffset(width, line), width);
            floorSoFar += lineFloor;
            if (floorSoFar > limit)
                return std::nullopt;
            floorFrom[static_cast<std::size_t>(line) + 1] = lineFloor;
        }
        floorFrom[0] = floorSoFar;
        for (std::size_t line = 1; line <= static_cast<std::size_t>(height); ++line)
            floorFrom[line] = floorFrom[line - 1] - floorFrom[line];
    }
    std::vector<std::uint8_t> out;
    out.reserve(rowOffset(width, height) / 4);
    for (int line = 0; line < height; ++line) {
        encodeBrunLine(pixels.data() + rowOffset(width, line), width, out, packetLimit);
        if (out.size() + floorFrom[static_cast<std::size_t>(line) + 1] > limit)
            return std::nullopt;
    }
    return out;
}

std::vector<std::uint8_t> encodeLc(std::span<const std::uint8_t> before,
                                   std::span<const std::uint8_t> after) {
    assert(before.size() == kPixelCount && after.size() == kPixelCount);
    return encodeLc(before, after, kWidth, kScreenHeight);
}

std::vector<std::uint8_t> encodeLc(std::span<const std::uint8_t> before,
                                   std::span<const std::uint8_t> after, int width, int height) {
    return *encodeLcWithin(before, after, width, height, SIZE_MAX);
}

std::optional<std::vector<std::uint8_t>> encodeLcWithin(std::span<const std::uint8_t> before,
                                                        std::span<const std::uint8_t> after,
                                                        int width, int height, std::size_t limit) {
    auto changed = [&](int line) {
        return lineChanged(before.data() + rowOffset(width, line),
                           after.data() + rowOffset(width, line), width);
    };
    int first = 0;
    while (first < height && !changed(first))
        ++first;
    if (first == height)
        return std::vector<std::uint8_t>{};
    int last = height - 1;
    while (!changed(last))
        --last;

    std::vector<std::uint8_t> out;
    out.reserve(1024);
    cinaro::ByteWriter(out)
        .u16(static_cast<std::uint16_t>(first))
        .u16(static_cast<std::uint16_t>(last - first + 1));
    for (int line = first; line <= last; ++line) {
        const std::uint8_t* b = before.data() + rowOffset(width, line);
        const std::uint8_t* a = after.data() + rowOffset(width, line);
        if (lineChanged(b, a, width))
            encodeLcLine(b, a, width, out);
        else
            out.push_back(0);
        if (out.size() > limit)
            return std::nullopt;
    }
    return out;
}

bool FliEncoder::addFrame(const Picture& picture, ChunkChoices allowed) {
    if (frameCount_ >= kMaxFrames)
        return false;
    if (frameCount_ == 0) {
        first_ = picture;
        appendFrame(Picture{}, picture, allowed);
    } else {
        appendFrame(last_, picture, allowed);
    }
    last_ = picture;
    ++frameCount_;
    return true;
}

std::vector<std::uint8_t> FliEncoder::finish(std::int16_t speed, ChunkChoices ringAllowed) {
    assert(frameCount_ > 0);
    appendFrame(last_, first_, ringAllowed);

    std::vector<std::uint8_t> out = std::move(bytes_);
    bytes_.assign(cinaro::kFliHeaderSize, 0);
    // The published header: file size, magic, frames, width, height, depth,
    // flags, speed; the rest stays 0.
    cinaro::ByteWriter w(out);
    w.patchU32(0, static_cast<std::uint32_t>(out.size()));
    w.patchU16(4, cinaro::kFliMagic);
    w.patchU16(6, static_cast<std::uint16_t>(frameCount_));
    w.patchU16(8, kScreenWidth);
    w.patchU16(10, kScreenHeight);
    w.patchU16(12, 8);
    w.patchU16(14, 0);
    w.patchU16(16, static_cast<std::uint16_t>(speed));
    return out;
}

void FliEncoder::appendFrame(const Picture& before, const Picture& after, ChunkChoices allowed) {
    const bool firstFrame = frameCount_ == 0;
    std::vector<FrameChunk> chunks;

    std::vector<std::uint8_t> color = firstFrame ? encodeColorFull(after.palette)
                                                 : encodeColorDelta(before.palette, after.palette);
    if (!color.empty())
        chunks.push_back({cinaro::FLI_COLOR, std::move(color)});

    // The first frame is drawn onto whatever the screen holds.
    if (firstFrame)
        allowed &= choiceOf(PixelChunk::Brun) | choiceOf(PixelChunk::Copy);
    const bool unchanged = !firstFrame && before.pixels == after.pixels;
    auto may = [&](PixelChunk kind) { return (allowed & choiceOf(kind)) != 0; };

    PixelChunk kind = PixelChunk::Copy;
    FrameChunk pixelChunk;
    if (unchanged && may(PixelChunk::None)) {
        kind = PixelChunk::None;
    } else if (!firstFrame && may(PixelChunk::Black) && allZero(after.pixels)) {
        // 6 bytes: no other chunk is smaller.
        kind = PixelChunk::Black;
        pixelChunk = {cinaro::FLI_BLACK, {}};
    } else {
        std::size_t bestSize = cinaro::kPixelCount;
        if (!firstFrame && !unchanged && may(PixelChunk::Lc)) {
            std::vector<std::uint8_t> lc = encodeLc(before.pixels, after.pixels);
            if (lc.size() <= bestSize) {
                bestSize = lc.size();
                kind = PixelChunk::Lc;
                pixelChunk = {cinaro::FLI_LC, std::move(lc)};
            }
        }
        // FLI_BRUN only replaces a line coding that is larger than any
        // FLI_BRUN can be, and a tie keeps the line coding.
        const bool brunMayWin = kind != PixelChunk::Lc || bestSize > kSmallestBrunBytes;
        if (may(PixelChunk::Brun) && brunMayWin) {
            const std::size_t limit = kind == PixelChunk::Copy ? bestSize : bestSize - 1;
            if (auto brun = encodeBrunWithin(after.pixels, kWidth, kScreenHeight, limit, true)) {
                bestSize = brun->size();
                kind = PixelChunk::Brun;
                pixelChunk = {cinaro::FLI_BRUN, std::move(*brun)};
            }
        }
        if (kind == PixelChunk::Copy)
            pixelChunk = {cinaro::FLI_COPY, after.pixels};
    }
    if (kind != PixelChunk::None)
        chunks.push_back(std::move(pixelChunk));

    if (frameSize(chunks) > static_cast<std::size_t>(cinaro::kMaxFrameSize)) {
        // Only a forced choice can get here; FLI_COPY always fits.
        chunks.back() = {cinaro::FLI_COPY, after.pixels};
        kind = PixelChunk::Copy;
    }
    assert(frameSize(chunks) <= static_cast<std::size_t>(cinaro::kMaxFrameSize));
    writeFrame(bytes_, chunks);
    pixelChunks_.push_back(kind);
}

}  // namespace flitool

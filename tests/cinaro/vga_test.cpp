/*
 * Checks what reaches the VGA ports, and when, against a fake that logs port writes and scripts
 * the retrace bit. The parameterised cases decode colour payloads alone and compare the log with
 * one built from the expected entries. The later tests drive the wait, then whole frames on a
 * Canvas, where the fake's counters and palette snapshot show the order of events. The fake is set
 * up before the call and its fields are read afterwards.
 */
#include "cinaro/pc/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/cinaro/support/vga_display.h"
#include "tests/fli/frame_builder.h"
#include "tests/fli/test_support.h"

namespace {

using cinaro::testing::Bytes;
using cinaro::testing::ByteWriter;
using cinaro::testing::Canvas;
using cinaro::testing::FrameBuilder;

// Index and data writes share one type, so a single log keeps their order across both ports; the
// defaulted equality lets whole logs be compared at once.
struct PortWrite {
    enum class Port { Index, Data } port;
    std::uint8_t value;
    friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

class RecordingVga : public cinaro::VgaPorts {
  public:
    // Status reads that report no retrace before one reports it.
    int readsBeforeRetrace = 0;
    int statusReads = 0;
    std::vector<PortWrite> writes;
    // The memory palette as it stood at the first port write, if watched.
    std::span<const std::uint8_t> watchedPalette;
    std::vector<std::uint8_t> paletteAtFirstWrite;
    // Port writes made before the retrace was seen.
    int writesBeforeRetrace = 0;

    void writeDacIndex(std::uint8_t index) override { record(PortWrite::Port::Index, index); }
    void writeDacData(std::uint8_t level) override { record(PortWrite::Port::Data, level); }
    std::uint8_t readInputStatus() override {
        ++statusReads;
        // The counter has already gone up, so with readsBeforeRetrace at 5, reads 1 to 5 give 0xF7
        // and the sixth reports retrace.
        if (statusReads > readsBeforeRetrace) {
            retraceSeen_ = true;
            return cinaro::kRetraceBit | 0x01;
        }
        // Other bits set, so that only bit 3 can end the wait.
        return 0xF7;
    }

  private:
    void record(PortWrite::Port port, std::uint8_t value) {
        // The snapshot has to be a copy taken now: watchedPalette is a view of memory that the
        // decode goes on to change. With nothing watched the copy is empty.
        if (writes.empty())
            paletteAtFirstWrite.assign(watchedPalette.begin(), watchedPalette.end());
        if (!retraceSeen_)
            ++writesBeforeRetrace;
        writes.push_back({port, value});
    }
    // Stays set once a read has reported retrace, so writesBeforeRetrace can judge only the first
    // wait on an object.
    bool retraceSeen_ = false;
};

// ---- FLI_COLOR into the DAC ----

struct DacCase {
    std::string name;
    Bytes payload;
    // (index, red, green, blue) per entry, in order.
    std::vector<std::array<std::uint8_t, 4>> entries;
};

class ColorToDac : public ::testing::TestWithParam<DacCase> {};

TEST_P(ColorToDac, WritesTheIndexBeforeEveryEntry) {
    const auto& c = GetParam();
    RecordingVga vga;
    cinaro::testing::ExactBytes payload(c.payload);
    cinaro::testing::decodeColorToDac(vga, payload.span());
    std::vector<PortWrite> want;
    // An entry takes four writes, its index sent again even when it follows the previous one, so
    // 256 entries make 1024.
    for (const auto& e : c.entries) {
        want.push_back({PortWrite::Port::Index, e[0]});
        for (int k = 1; k < 4; ++k)
            want.push_back({PortWrite::Port::Data, e[k]});
    }
    EXPECT_EQ(vga.writes, want);
}

Bytes allLevels() {
    Bytes b;
    for (int i = 0; i < 768; ++i)
        b.push_back(static_cast<std::uint8_t>(i % 64));
    return b;
}

std::vector<std::array<std::uint8_t, 4>> dacRange(int first, int count, std::uint8_t level) {
    std::vector<std::array<std::uint8_t, 4>> v;
    for (int i = 0; i < count; ++i)
        v.push_back({static_cast<std::uint8_t>(first + i), level, level, level});
    return v;
}

// Matches allLevels() read three bytes at a time: entry 22 starts at byte 66, so its levels are 2,
// 3 and 4.
std::vector<std::array<std::uint8_t, 4>> dacAll() {
    std::vector<std::array<std::uint8_t, 4>> v;
    for (int e = 0; e < 256; ++e)
        v.push_back({static_cast<std::uint8_t>(e), static_cast<std::uint8_t>((3 * e) % 64),
                     static_cast<std::uint8_t>((3 * e + 1) % 64),
                     static_cast<std::uint8_t>((3 * e + 2) % 64)});
    return v;
}

// A skip counts from the entry after the last one written: skip 1 and count 2 set 1 and 2, then
// skip 3 goes from 3 to 6. In SkipsWrapToo 200 is written, 201 + 100 is 301, and 301 - 256 gives
// 45. A count of 0 stands for 256 entries. Seven level bytes hold two whole entries, so the third,
// with one byte, is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorToDac,
    ::testing::Values(
        DacCase{"FullPaletteIs1024Writes", cinaro::testing::colorPacket(0, 0, allLevels()),
                dacAll()},
        DacCase{
            "TwoPacketsSetEntries1And2And6",
            ByteWriter().u16(2).u8(1).u8(2).bytes({1, 2, 3, 4, 5, 6}).u8(3).u8(1).bytes({7, 8, 9}),
            {{1, 1, 2, 3}, {2, 4, 5, 6}, {6, 7, 8, 9}}},
        DacCase{"IndexWrapsAt256",
                cinaro::testing::colorPacket(254, 4, Bytes(12, 5)),
                {{254, 5, 5, 5}, {255, 5, 5, 5}, {0, 5, 5, 5}, {1, 5, 5, 5}}},
        DacCase{"SkipsWrapToo",
                ByteWriter().u16(2).u8(200).u8(1).bytes({1, 1, 1}).u8(100).u8(1).bytes({2, 2, 2}),
                {{200, 1, 1, 1}, {45, 2, 2, 2}}},
        DacCase{"PacketCountZeroWritesNothing", ByteWriter().u16(0).bytes({0, 1, 9, 9, 9}), {}},
        DacCase{"EntryCutOffIsNotSent", cinaro::testing::colorPacket(7, 3, Bytes(7, 1)),
                dacRange(7, 2, 1)},
        DacCase{"EmptyPayloadWritesNothing", Bytes{}, {}}),
    [](const auto& tp) { return tp.param.name; });

// ---- Retrace, and a frame decoded for display ----

TEST(Retrace, ReturnsAtOnceWhenRetraceIsUnderWay) {
    RecordingVga vga;
    cinaro::testing::waitVerticalRetrace(vga);
    EXPECT_EQ(vga.statusReads, 1);
}

TEST(Retrace, PollsUntilBit3IsSet) {
    RecordingVga vga;
    vga.readsBeforeRetrace = 5;
    cinaro::testing::waitVerticalRetrace(vga);
    EXPECT_EQ(vga.statusReads, 6);
}

void decodeForDisplay(Canvas& canvas, const Bytes& frame, RecordingVga& vga) {
    cinaro::testing::ExactBytes exact(frame);
    cinaro::testing::decodeFrameForDisplay(canvas.screen, exact.span(), vga);
}

// Three reads without retrace and one with it make 4, so the wait runs even when the frame holds
// no chunk.
TEST(DecodeFrameForDisplay, EmptyFrameWaitsForOneRetraceAndChangesNothing) {
    Canvas canvas;
    RecordingVga vga;
    vga.readsBeforeRetrace = 3;
    decodeForDisplay(canvas, FrameBuilder().build(), vga);
    EXPECT_EQ(vga.statusReads, 4);
    EXPECT_TRUE(vga.writes.empty());
    EXPECT_EQ(canvas.pixels(), Bytes(cinaro::kPixelCount, Canvas::kOldPixel));
    EXPECT_EQ(canvas.palette(), Bytes(768, Canvas::kOldLevel));
}

TEST(DecodeFrameForDisplay, ColorGoesToTheDacAfterTheRetraceAndBeforeThePalette) {
    Canvas canvas;
    RecordingVga vga;
    vga.readsBeforeRetrace = 2;
    vga.watchedPalette = canvas.screen.palette;
    decodeForDisplay(canvas,
                     FrameBuilder()
                         .chunk(cinaro::FLI_COLOR, cinaro::testing::colorPacket(3, 1, {1, 2, 3}))
                         .build(),
                     vga);
    EXPECT_EQ(vga.statusReads, 3);
    EXPECT_EQ(vga.writesBeforeRetrace, 0);
    EXPECT_EQ(vga.writes, (std::vector<PortWrite>{{PortWrite::Port::Index, 3},
                                                  {PortWrite::Port::Data, 1},
                                                  {PortWrite::Port::Data, 2},
                                                  {PortWrite::Port::Data, 3}}));
    // Old levels throughout at the first port write mean the DAC was reached before the memory
    // palette changed.
    EXPECT_EQ(vga.paletteAtFirstWrite, Bytes(768, Canvas::kOldLevel));
    // Entry 3 starts at byte 3 * 3 = 9.
    EXPECT_EQ(canvas.palette()[9], 1);
    EXPECT_EQ(canvas.palette()[10], 2);
    EXPECT_EQ(canvas.palette()[11], 3);
}

}  // namespace

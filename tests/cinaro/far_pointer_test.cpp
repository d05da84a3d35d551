/*
 * Checks normalizePointer twice: against fixed pairs of pointers, and over a grid where
 * linearAddress has to give the same address before and after and the remaining offset has to be
 * below 16.
 */
#include "cinaro/pc/far_pointer.h"

#include <gtest/gtest.h>

namespace cinaro {
namespace {

struct NormalizeCase {
    FarPointer in;
    FarPointer out;
};

class NormalizePointerTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizePointerTest, MovesWholeParagraphsIntoTheSegment) {
    const auto& c = GetParam();
    EXPECT_EQ(normalizePointer(c.in), c.out);
}

// In the first pair, offset 0x5678 holds 0x567 whole paragraphs: 0x1234 + 0x567 = 0x179B, and 8
// bytes remain.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizePointerTest,
                         ::testing::Values(NormalizeCase{{0x1234, 0x5678}, {0x179B, 0x0008}},
                                           NormalizeCase{{0xA000, 0x000F}, {0xA000, 0x000F}},
                                           NormalizeCase{{0xA000, 0x0010}, {0xA001, 0x0000}},
                                           NormalizeCase{{0x0000, 0xFFFF}, {0x0FFF, 0x000F}},
                                           // The segment register wraps at 16 bits.
                                           NormalizeCase{{0xFFFF, 0x0020}, {0x0001, 0x0000}}));

TEST(NormalizePointer, KeepsTheAddressBelowTheSegmentWrap) {
    // An offset adds at most 0xFFF paragraphs, so a segment below 0xF000 cannot wrap.
    for (std::uint32_t seg = 0; seg < 0xF000; seg += 0x0FED) {
        // A 16-bit counter would wrap after 0xFFFF and never end the loop.
        for (std::uint32_t off = 0; off <= 0xFFFF; off += 0x1111) {
            const FarPointer p{static_cast<std::uint16_t>(seg), static_cast<std::uint16_t>(off)};
            const FarPointer n = normalizePointer(p);
            EXPECT_EQ(linearAddress(n), linearAddress(p));
            EXPECT_LT(n.offset, 16);
        }
    }
}

}  // namespace
}  // namespace cinaro

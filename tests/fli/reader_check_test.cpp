/*
 * Checks, over a table of frame headers, which ones the FLI reader turns away and how many bytes
 * an accepted one makes it read. The magic is judged before the size, 65057 is the largest size
 * accepted, and the bytes read do not fall below the 16 of the header.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "cinaro/fli/fli.h"

namespace {

using cinaro::ReaderCheck;

struct FrameHeaderCase {
    std::int32_t size;
    std::uint16_t magic;
    std::optional<ReaderCheck> failure;
    std::size_t bytesRead;  // when accepted
};

TEST(FrameAcceptance, MagicFirstThenTheSizeAgainstTheFrameBuffer) {
    constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
    const FrameHeaderCase cases[] = {
        {16, 0xF1FA, std::nullopt, 16},
        {65057, 0xF1FA, std::nullopt, 65057},
        {65058, 0xF1FA, ReaderCheck::FrameSize, 0},
        {kLargest, 0xF1FA, ReaderCheck::FrameSize, 0},
        // A size below the header reads nothing more: the frame is its header.
        {8, 0xF1FA, std::nullopt, 16},
        {-2, 0xF1FA, std::nullopt, 16},
        {std::numeric_limits<std::int32_t>::min(), 0xF1FA, std::nullopt, 16},
        {100, 0xF1FB, ReaderCheck::FrameMagic, 0},
        {65058, 0x0000, ReaderCheck::FrameMagic, 0},
    };
    for (const auto& c : cases) {
        cinaro::FrameHeader header;
        header.size = c.size;
        header.magic = c.magic;
        EXPECT_EQ(cinaro::frameHeaderFailure(header), c.failure) << "size " << c.size;
        // The 0 in the refused rows is a filler that is not compared.
        if (!c.failure) {
            EXPECT_EQ(cinaro::frameBytesRead(header), c.bytesRead) << "size " << c.size;
        }
    }
}

}  // namespace

// The encoders of two trees side by side: each tree's encoder.cpp,
// flc_encoder.cpp and wrap.cpp are built into one program, the first's in
// namespace api_ref (its `flitool` renamed), the second's in api_new.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>
struct Frame {
    std::vector<std::uint8_t> palette;  // 768, 8-bit levels
    std::vector<std::uint8_t> pixels;
};
#define DECLARE_API(NS)                                                                       \
    namespace NS {                                                                            \
    std::vector<std::uint8_t> lc(const std::uint8_t* b, const std::uint8_t* a, int w, int h); \
    std::optional<std::vector<std::uint8_t>> lcWithin(const std::uint8_t* b,                  \
                                                      const std::uint8_t* a, int w, int h,    \
                                                      std::size_t limit);                     \
    std::vector<std::uint8_t> flcDelta(const std::uint8_t* b, const std::uint8_t* a, int w,   \
                                       int h);                                                \
    std::optional<std::vector<std::uint8_t>> brunWithin(const std::uint8_t* p, int w, int h,  \
                                                        std::size_t limit, bool packetLimit); \
    std::vector<std::uint8_t> flcFile(const std::vector<Frame>& frames, int w, int h);        \
    std::vector<std::uint8_t> fliFile(const std::vector<Frame>& frames);                      \
    }
DECLARE_API(api_ref)
DECLARE_API(api_new)

// Real-mode far pointers: a 16-bit segment and a 16-bit offset addressing
// byte 16 * segment + offset.
#pragma once

#include <cstdint>

namespace cinaro {

struct FarPointer {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;

    friend constexpr bool operator==(FarPointer, FarPointer) = default;
};

// The byte that the pointer addresses; segment 0xFFFF reaches past 1 MiB,
// as on a machine with the A20 line enabled.
constexpr std::uint32_t linearAddress(FarPointer p) {
    return std::uint32_t{p.segment} * 16u + p.offset;
}

// The same address with an offset below 16, so that up to 65520 bytes behind
// it lie within one segment. The segment is a 16-bit register: it wraps.
FarPointer normalizePointer(FarPointer p);

}  // namespace cinaro

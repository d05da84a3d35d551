/*
 * Moves whole 16-byte steps from offset to segment: 0x1234:0x0056 becomes 0x1239:0x0006.
 */
#include "cinaro/pc/far_pointer.h"

namespace cinaro {

FarPointer normalizePointer(FarPointer p) {
    return FarPointer{static_cast<std::uint16_t>(p.segment + (p.offset >> 4)),
                      static_cast<std::uint16_t>(p.offset & 0x0F)};
}

}  // namespace cinaro

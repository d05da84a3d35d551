/*
 * Gives a picture's distinct colours their indices in three passes: the index held in the previous
 * picture, then one from the preferred table, then the lowest free one. The colour-to-index map,
 * the list of colours in it and the palette carry over between calls, so the order of calls shapes
 * the result. A picture with too many colours is turned down before any of that state changes.
 */
#include "tools/flitool/palettes/colour_indexer.h"

#include <algorithm>

namespace flitool {

namespace {

// A packed colour has 18 bits, so arrays of this size are looked up by colour directly; a larger
// value would index past their end.
constexpr std::size_t kColourSpace = std::size_t{1} << 18;

}  // namespace

std::uint32_t colourAt(std::span<const std::uint8_t> table6, unsigned index) {
    // Indices beyond the table show black.
    if (3 * std::size_t{index} + 2 >= table6.size())
        return 0;
    return packColour6(table6[3 * index], table6[3 * index + 1], table6[3 * index + 2]);
}

ColourIndexer::ColourIndexer() : current_(kColourSpace, -1) {}

bool ColourIndexer::index(std::span<const std::uint32_t> colours,
                          std::span<const std::uint8_t> preferred, Picture& picture) {
    // Distinct colours in the order of their first pixel.
    std::vector<std::int16_t> seen(kColourSpace, -1);
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t colour : colours) {
        if (seen[colour] >= 0)
            continue;
        if (distinct.size() == 256)
            return false;
        seen[colour] = static_cast<std::int16_t>(distinct.size());
        distinct.push_back(colour);
    }

    std::array<bool, 256> taken{};
    std::vector<int> assigned(distinct.size(), -1);
    // Kept indices are settled for the whole list first, so that no new colour takes an index a
    // later colour still holds.
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        const int before = current_[distinct[k]];
        if (before >= 0 && !taken[before]) {
            assigned[k] = before;
            taken[before] = true;
        }
    }
    const std::size_t preferredEntries = std::min<std::size_t>(preferred.size() / 3, 256);
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        if (assigned[k] >= 0)
            continue;
        for (std::size_t j = 0; j < preferredEntries; ++j) {
            if (colourAt(preferred, static_cast<unsigned>(j)) != distinct[k])
                continue;
            if (!taken[j]) {
                assigned[k] = static_cast<int>(j);
                taken[j] = true;
            }
            // Only the first matching entry counts: if it is taken, a duplicate further on is not
            // tried and the last pass places the colour.
            break;
        }
    }
    int nextFree = 0;
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        if (assigned[k] >= 0)
            continue;
        // At most 256 colours hold different indices, so a free one is left whenever this scan
        // runs.
        while (taken[nextFree])
            ++nextFree;
        assigned[k] = nextFree;
        taken[nextFree] = true;
    }

    // Old colours are cleared before new ones are entered; the other way round, a colour in both
    // pictures would lose its index.
    for (std::uint32_t colour : currentColours_)
        current_[colour] = -1;
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        const std::uint32_t colour = distinct[k];
        current_[colour] = static_cast<std::int16_t>(assigned[k]);
        std::uint8_t* entry = palette_.data() + 3 * assigned[k];
        entry[0] = static_cast<std::uint8_t>(colour >> 12);
        entry[1] = static_cast<std::uint8_t>((colour >> 6) & 63);
        entry[2] = static_cast<std::uint8_t>(colour & 63);
    }
    currentColours_ = std::move(distinct);
    picture.palette = palette_;
    for (std::size_t i = 0; i < colours.size() && i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<std::uint8_t>(current_[colours[i]]);
    return true;
}

}  // namespace flitool

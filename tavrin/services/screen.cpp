// Display modes, text on the graphics screen, the palette and line drawing.
#include <algorithm>
#include <cstring>

#include "tavrin/services/state.h"
#include "tavrin_font8x8.h"

namespace tavrin {
namespace detail {

// The returned view points into the font table, with no copy made; draw_cell reads its eight bytes
// as pixel rows from the top down.
std::span<const std::uint8_t, 8> glyph(std::uint8_t code) {
    return std::span<const std::uint8_t, 8>(kFont8x8[code], 8);
}

std::span<const std::uint8_t> glyphs() {
    return {&kFont8x8[0][0], sizeof kFont8x8};
}

namespace {

// Where each failing service reports itself in the error report (the offset
// of its "address"; only the form of the address is fixed).
constexpr std::uint16_t kAtSetScreenMode = 0x0110;
constexpr std::uint16_t kAtLocate = 0x0220;
constexpr std::uint16_t kAtSetPaletteEntry = 0x0330;
constexpr std::uint16_t kAtSetPaletteTable = 0x0344;

constexpr int kCell = 8;

// The mask covers the two high bits of each level and the whole top byte: 0x003F3F3F passes,
// 0x00400000 does not. Callers sort out kUnchanged before they ask.
bool valid_colour(PaletteValue colour) {
    // Three 6-bit levels in the low three bytes, top byte zero.
    return (static_cast<std::uint32_t>(colour) & 0xFFC0C0C0u) == 0;
}

// The lowest byte goes first, so 0x3F2A15 is stored as 21, 42, 63, the order in which
// default_palette writes red, green and blue. Callers check the value and raise the version.
void store_colour(Services& s, int attribute, PaletteValue colour) {
    const auto v = static_cast<std::uint32_t>(colour);
    s.palette[3 * attribute + 0] = static_cast<std::uint8_t>(v & 0xFF);
    s.palette[3 * attribute + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    s.palette[3 * attribute + 2] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
}

// -1 stands for the current text attribute. Other numbers keep their low byte, so 256 draws with 0
// and -2 with 254.
std::uint8_t drawing_attribute(const Services& s, std::int16_t colour) {
    if (colour == -1)
        return s.screen.text_attribute;
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(colour) & 0xFF);
}

// Rows count from 1. The stride is kGridColumns however many columns are in use, so a row starts
// at the same place in each mode; text_row depends on this too.
std::uint8_t* cell_chars(Services& s, int row) {
    return &s.cells[static_cast<std::size_t>(row - 1) * kGridColumns];
}

// The position is not checked here, and the cursor is left to write_text. The grid is filled in
// graphics mode as well, so text_row can read back what was drawn.
void draw_cell(Services& s, int row, int column, std::uint8_t code) {
    cell_chars(s, row)[column - 1] = code;
    if (s.screen.mode == 13) {
        const auto rows = glyph(code);
        const int y0 = kCell * (row - 1);
        const int x0 = kCell * (column - 1);
        for (int dy = 0; dy < kCell; ++dy) {
            std::uint8_t* p = &s.frame[static_cast<std::size_t>(y0 + dy) * kScreenWidth + x0];
            const unsigned bits = rows[dy];
            for (int dx = 0; dx < kCell; ++dx) {
                p[dx] = (bits & (0x80u >> dx)) ? s.screen.text_attribute : s.screen.fill_attribute;
            }
        }
        mark_area(s, x0, y0, x0 + kCell - 1, y0 + kCell - 1);
    } else {
        ++s.version;
    }
}

// Grid and, in mode 13, pixels scroll together so that the two stay in step. With a window of rows
// 1 to 24, rows 2 to 24 move up and row 24 is emptied; rows outside the window stay.
void scroll_window(Services& s) {
    const int top = s.screen.window_top;
    const int bottom = s.screen.window_bottom;
    if (bottom > top) {
        std::memmove(cell_chars(s, top), cell_chars(s, top + 1),
                     static_cast<std::size_t>(bottom - top) * kGridColumns);
    }
    std::memset(cell_chars(s, bottom), 0, kGridColumns);
    if (s.screen.mode == 13) {
        const std::size_t row_bytes = static_cast<std::size_t>(kCell) * kScreenWidth;
        std::uint8_t* window = &s.frame[static_cast<std::size_t>(top - 1) * row_bytes];
        if (bottom > top)
            std::memmove(window, window + row_bytes,
                         static_cast<std::size_t>(bottom - top) * row_bytes);
        std::memset(&s.frame[static_cast<std::size_t>(bottom - 1) * row_bytes],
                    s.screen.fill_attribute, row_bytes);
        mark_area(s, 0, kCell * (top - 1), kScreenWidth - 1, kCell * bottom - 1);
    } else {
        ++s.version;
    }
}

void next_row(Services& s) {
    ScreenState& st = s.screen;
    // The bottom row of the window, and the last row below it, scroll.
    if (st.cursor_row >= st.window_bottom) {
        scroll_window(s);
        // A cursor that locate put on row 25 comes back to row 24, just emptied by the scroll,
        // instead of going past the last row.
        st.cursor_row = st.window_bottom;
    } else {
        ++st.cursor_row;
    }
    st.cursor_column = 1;
}

// Text too long for the rest of the row starts on the next one, unless the cursor is already in
// column 1. With 40 columns and the cursor in column 36, room is 5: five characters stay, six move
// down together.
void write_text(std::string_view text, bool line_end) {
    Services& s = services();
    ScreenState& st = s.screen;
    const std::size_t room = static_cast<std::size_t>(st.columns - st.cursor_column + 1);
    if (text.size() > room && st.cursor_column != 1)
        next_row(s);
    for (const char c : text) {
        // The wrap waits for the next character: after the last column the cursor rests at columns
        // + 1. Exactly 40 characters with line_end therefore move down one row, not two.
        if (st.cursor_column == st.columns + 1)
            next_row(s);
        // Every byte becomes a glyph, line feed and carriage return included; only wrapping and
        // line_end change the row.
        draw_cell(s, st.cursor_row, st.cursor_column, static_cast<std::uint8_t>(c));
        ++st.cursor_column;
    }
    if (line_end)
        next_row(s);
}

void clear_text_state(Services& s) {
    s.cells.fill(0);
    s.screen.cursor_row = 1;
    s.screen.cursor_column = 1;
}

// Round n / d to the nearest integer, halves away from zero (d != 0).
std::int64_t divide_rounded(std::int64_t n, std::int64_t d) {
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // Half the divisor is added before the truncating division: 7 / 2 becomes 16 / 4 = 4, and -7 /
    // 2 is worked out as positive and negated to -4.
    if (n >= 0)
        return (2 * n + d) / (2 * d);
    return -((-2 * n + d) / (2 * d));
}

// The bits of an outcode: on which sides of the frame a point lies.
constexpr unsigned kLeft = 1;
constexpr unsigned kRight = 2;
constexpr unsigned kTop = 4;
constexpr unsigned kBottom = 8;

// A point beyond a corner sets two bits: (-5, -5) gives kLeft | kTop = 5. Zero means inside the
// frame.
unsigned outcode(std::int64_t x, std::int64_t y) {
    unsigned code = 0;
    if (x < 0)
        code |= kLeft;
    if (x > kScreenWidth - 1)
        code |= kRight;
    if (y < 0)
        code |= kTop;
    if (y > kScreenHeight - 1)
        code |= kBottom;
    return code;
}

// Cohen-Sutherland: false when nothing of the line lies in the frame.
bool clip_line(std::int64_t& x1, std::int64_t& y1, std::int64_t& x2, std::int64_t& y2) {
    unsigned c1 = outcode(x1, y1);
    unsigned c2 = outcode(x2, y2);
    for (;;) {
        if ((c1 | c2) == 0)
            return true;
        if (c1 & c2)
            return false;
        const bool first = c1 != 0;
        const unsigned code = first ? c1 : c2;
        std::int64_t x = 0;
        std::int64_t y = 0;
        // The outside end moves along the line onto the edge; the other
        // coordinate is rounded as a whole, so x1 * d + n over d.
        if (code & (kLeft | kRight)) {
            // The other end is not beyond this edge, or the shared-bit test would have returned,
            // so x2 - x1 is not zero. For (-10, 0) to (10, 20) the left edge gives y = (0 * 20 +
            // 20 * 10) / 20 = 10.
            x = (code & kLeft) ? 0 : kScreenWidth - 1;
            y = divide_rounded(y1 * (x2 - x1) + (y2 - y1) * (x - x1), x2 - x1);
        } else {
            y = (code & kTop) ? 0 : kScreenHeight - 1;
            x = divide_rounded(x1 * (y2 - y1) + (x2 - x1) * (y - y1), y2 - y1);
        }
        if (first) {
            x1 = x;
            y1 = y;
            c1 = outcode(x1, y1);
        } else {
            x2 = x;
            y2 = y;
            c2 = outcode(x2, y2);
        }
    }
}

// Both ends must lie inside the frame, because the pixels are written without bounds checks;
// line() clips first for that reason.
void draw_clipped(Services& s, int x1, int y1, int x2, int y2, std::uint8_t attribute) {
    std::uint8_t* frame = s.frame.data();
    if (y1 == y2) {
        const int from = std::min(x1, x2);
        const int to = std::max(x1, x2);
        std::memset(frame + static_cast<std::ptrdiff_t>(y1) * kScreenWidth + from, attribute,
                    static_cast<std::size_t>(to - from + 1));
        mark_area(s, from, y1, to, y1);
        return;
    }
    if (x1 == x2) {
        // Bresenham's steps for a vertical line: one pixel on every row.
        const int from = std::min(y1, y2);
        const int to = std::max(y1, y2);
        std::uint8_t* p = frame + static_cast<std::ptrdiff_t>(from) * kScreenWidth + x1;
        for (int y = from; y <= to; ++y, p += kScreenWidth)
            *p = attribute;
        mark_area(s, x1, from, x1, to);
        return;
    }
    const int dx = std::abs(x2 - x1);
    const int dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    int x = x1;
    int y = y1;
    for (;;) {
        frame[static_cast<std::ptrdiff_t>(y) * kScreenWidth + x] = attribute;
        if (x == x2 && y == y2)
            break;
        // e2 is taken once so that both tests see the same error, and a step may move x, y or
        // both. From (0, 0) to (4, 2) the error starts at 4 - 2 = 2 and the pixels are (0, 0), (1,
        // 1), (2, 1), (3, 2), (4, 2).
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
    mark_area(s, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

void line(Services& s, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
          std::uint8_t attribute) {
    if (!clip_line(x1, y1, x2, y2))
        return;
    draw_clipped(s, static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                 static_cast<int>(y2), attribute);
}

}  // namespace

// Entries are put in order of index: 16 + 16 + 9 * 24 = 248, and the last eight keep the zeros
// that p starts with. A longer or shorter block would shift those after it.
std::array<std::uint8_t, 256 * 3> default_palette() {
    std::array<std::uint8_t, 256 * 3> p{};
    int n = 0;
    const auto put = [&](int r, int g, int b) {
        p[3 * n + 0] = static_cast<std::uint8_t>(r);
        p[3 * n + 1] = static_cast<std::uint8_t>(g);
        p[3 * n + 2] = static_cast<std::uint8_t>(b);
        ++n;
    };
    // 0-15: the sixteen colours of the 16-colour modes, levels 0, 21, 42, 63;
    // colour 6 (brown) has its green halved.
    for (int i = 0; i < 16; ++i) {
        const int bright = (i & 8) ? 21 : 0;
        const int r = ((i & 4) ? 42 : 0) + bright;
        int g = ((i & 2) ? 42 : 0) + bright;
        const int b = ((i & 1) ? 42 : 0) + bright;
        if (i == 6)
            g = 21;
        put(r, g, b);
    }
    // 16-31: a grey ramp.
    constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (const int v : kGreys)
        put(v, v, v);
    // 32-247: three intensities (levels 63, 28, 16) by three saturations (the
    // lowest level of a hue: none, about a half and about 70 % of the top) by
    // 24 hues round the colour circle, blue - magenta - red - yellow - green -
    // cyan - blue, with three steps between neighbouring corners.
    struct Band {
        int top;
        int low;
    };
    constexpr Band kBands[9] = {{63, 0},  {63, 31}, {63, 45}, {28, 0}, {28, 14},
                                {28, 20}, {16, 0},  {16, 8},  {16, 11}};
    // The corners of the circle as (red, green, blue), 1 = top level, 0 = low.
    constexpr int kCorners[7][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {1, 1, 0},
                                    {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    for (const Band& band : kBands) {
        int level[5];
        for (int k = 0; k < 5; ++k) {
            // Quarter steps from low to top, halves rounded down.
            const int scaled = 4 * band.low + k * (band.top - band.low);
            // scaled is four times the level, so this divides by 4: for low 0 and top 63, k = 2
            // gives 126, that is 31.5, and 255 / 8 stores 31.
            level[k] = (2 * scaled + 3) / 8;
        }
        for (int side = 0; side < 6; ++side) {
            for (int k = 0; k < 4; ++k) {
                int rgb[3];
                for (int c = 0; c < 3; ++c) {
                    const int from = kCorners[side][c] ? 4 : 0;
                    const int to = kCorners[side + 1][c] ? 4 : 0;
                    // A rising component runs from level[0] to level[3], a falling one from
                    // level[4] to level[1]. k stops at 3 because the next side opens with the
                    // corner itself.
                    rgb[c] = level[from + (to - from) * k / 4];
                }
                put(rgb[0], rgb[1], rgb[2]);
            }
        }
    }
    // 248-255 stay black.
    return p;
}

}  // namespace detail

using detail::Services;

const ScreenState& screen_state() {
    return detail::services().screen;
}

std::span<const std::uint8_t> frame_pixels() {
    return detail::services().frame;
}

std::span<const std::uint8_t> palette_levels() {
    return detail::services().palette;
}

// A row outside the screen gives an empty string. Otherwise the copy has exactly `columns`
// characters, with zero bytes in cells not written since the last clearing.
std::string text_row(int row) {
    const Services& s = detail::services();
    if (row < 1 || row > s.screen.rows)
        return {};
    const auto* chars = &s.cells[static_cast<std::size_t>(row - 1) * detail::kGridColumns];
    return std::string(reinterpret_cast<const char*>(chars),
                       static_cast<std::size_t>(s.screen.columns));
}

// Both modes return early when nothing would change, leaving text, palette and cursor as they are.
// A real switch goes on to the common tail, which resets the window, grid and cursor.
void set_screen_mode(std::int16_t mode, std::optional<std::int16_t> colour_switch) {
    Services& s = detail::services();
    ScreenState& st = s.screen;
    const bool colour = !(colour_switch && *colour_switch == 0);
    if (mode == 13) {
        if (st.mode == 13)
            return;
        // The display is opened before the mode fields change, so a failure is reported with the
        // old mode still in place. Later switches find it open already.
        if (!s.display_open) {
            if (!detail::machine().open_display())
                detail::fail(kIllegalFunctionCall, detail::kAtSetScreenMode);
            s.display_open = true;
        }
        st.mode = 13;
        st.columns = 40;
        st.rows = 25;
        st.colour_signal = true;
        st.text_attribute = 15;
        st.fill_attribute = 0;
        s.frame.fill(0);
        s.palette = detail::default_palette();
    } else if (mode == 0) {
        if (st.mode == 0 && st.colour_signal == colour)
            return;
        // The text mode keeps the number of columns that the current mode has.
        st.mode = 0;
        st.rows = 25;
        st.colour_signal = colour;
        st.text_attribute = 7;
        st.fill_attribute = 0;
    } else {
        detail::fail(kIllegalFunctionCall, detail::kAtSetScreenMode);
    }
    st.window_top = 1;
    // The last row stays outside the window: 25 rows give 1 to 24, and scrolling leaves row 25
    // alone.
    st.window_bottom = static_cast<std::int16_t>(st.rows - 1);
    detail::clear_text_state(s);
    detail::mark_all(s);
}

void print_text(std::string_view text) {
    detail::write_text(text, false);
}

void print_line(std::string_view text) {
    detail::write_text(text, true);
}

// The three arguments are checked before one is applied, so a bad column does not come with a
// changed row. A missing argument keeps the current setting.
void locate(std::optional<std::int16_t> row, std::optional<std::int16_t> column,
            std::optional<std::int16_t> cursor) {
    ScreenState& st = detail::services().screen;
    // The last row lies below the window and is accepted only while key_labels is off.
    const bool row_ok = !row || (*row >= st.window_top && *row <= st.window_bottom) ||
                        (*row == st.rows && !st.key_labels);
    const bool column_ok = !column || (*column >= 1 && *column <= st.columns);
    const bool cursor_ok = !cursor || *cursor == 0 || *cursor == 1;
    if (!row_ok || !column_ok || !cursor_ok)
        detail::fail(kIllegalFunctionCall, detail::kAtLocate);
    if (row)
        st.cursor_row = *row;
    if (column)
        st.cursor_column = *column;
    if (cursor)
        st.cursor_visible = *cursor == 1;
}

void clear_screen() {
    Services& s = detail::services();
    if (s.screen.mode == 13)
        s.frame.fill(s.screen.fill_attribute);
    detail::clear_text_state(s);
    detail::mark_all(s);
}

void set_palette_entry(std::int16_t attribute, PaletteValue colour) {
    if (colour == kUnchanged)
        return;
    if (!detail::valid_colour(colour))
        detail::fail(kIllegalFunctionCall, detail::kAtSetPaletteEntry);
    Services& s = detail::services();
    // Only the low byte of the attribute counts: 256 sets entry 0, -1 sets entry 255.
    detail::store_colour(s, static_cast<std::uint16_t>(attribute) & 0xFF, colour);
    ++s.version;
}

void set_palette_table(std::span<const PaletteValue> table, std::size_t first) {
    // The size test comes before the subtraction, which is unsigned and would wrap. With 300
    // values, first = 44 leaves the 256 needed, while 45 leaves 255 and fails.
    if (first > table.size() || table.size() - first < 256) {
        detail::fail(kIllegalFunctionCall, detail::kAtSetPaletteTable);
    }
    const auto entries = table.subspan(first, 256);
    // The whole table is checked before anything is stored, so one bad value does not leave a
    // half-changed palette.
    for (const PaletteValue v : entries) {
        if (v != kUnchanged && !detail::valid_colour(v))
            detail::fail(kIllegalFunctionCall, detail::kAtSetPaletteTable);
    }
    Services& s = detail::services();
    for (int a = 255; a >= 0; --a) {
        if (entries[a] != kUnchanged)
            detail::store_colour(s, a, entries[a]);
    }
    ++s.version;
}

void draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
               std::int16_t colour) {
    Services& s = detail::services();
    detail::line(s, x1, y1, x2, y2, detail::drawing_attribute(s, colour));
}

// Each side is clipped by itself, so a box partly outside the frame shows just what lies inside.
// Opposite corners may come in either order.
void draw_box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::int16_t colour) {
    Services& s = detail::services();
    const std::uint8_t a = detail::drawing_attribute(s, colour);
    detail::line(s, x1, y2, x2, y2, a);
    detail::line(s, x1, y1, x2, y1, a);
    detail::line(s, x2, y1, x2, y2, a);
    detail::line(s, x1, y1, x1, y2, a);
}

}  // namespace tavrin

// Text placement, locate, clear, palette, line drawing and the program end.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/tavrin_services/fixture.h"

namespace tavrin::testing {
namespace {

// Drives text output, palette and line drawing through the public calls and reads the outcome back
// as text rows, pixels, palette levels and screen state. Tests on Text begin in graphics mode 13,
// while those on Services begin in the start-up text mode. An illegal call ends the program, so
// tests that loop over such calls start a new scripted machine in each round. Rows and columns of
// text count from 1, pixels from 0. Text rows are cut at the first NUL here, so an unwritten row
// compares equal to an empty string while printed blanks still count.
std::string row_text(int row) {
    std::string r = text_row(row);
    r.erase(std::find(r.begin(), r.end(), '\0'), r.end());
    return r;
}

// The mode switch follows the base set-up, since it is what turns the 80 columns of the start-up
// mode into the 40 that these tests count on.
class Text : public Services {
  protected:
    void SetUp() override {
        Services::SetUp();
        graphics_mode();
    }
};

// After 40 characters the cursor waits at column 41 of row 1. The line end uses up that waiting
// wrap instead of adding a second row, so "next" lands on row 2.
TEST_F(Text, FortyCharacterLineWithLineEndLeavesNoEmptyRow) {
    const std::string full(40, 'x');
    print_line(full);
    print_line("next");
    EXPECT_EQ(row_text(1), full);
    EXPECT_EQ(row_text(2), "next");
    EXPECT_EQ(screen_state().cursor_row, 3);
    EXPECT_EQ(screen_state().cursor_column, 1);
}

// The first text takes 21 columns and leaves 19. The second needs 25, so it moves to row 24 as a
// whole instead of being split, and the cursor ends at column 26.
TEST_F(Text, TextThatDoesNotFitTheRestOfTheRowStartsTheNextRow) {
    locate(23, 1);
    print_text("One Moment please... ");
    print_text("Generating color palette.");
    EXPECT_EQ(row_text(23), "One Moment please... ");
    EXPECT_EQ(row_text(24), "Generating color palette.");
    EXPECT_EQ(screen_state().cursor_row, 24);
    EXPECT_EQ(screen_state().cursor_column, 26);
}

// The room left is 41 minus the column: 11 characters at column 30, one at column 40. Text that
// doesn't fit moves down first, unless it starts at column 1, where moving would gain nothing: 45
// characters put 40 on row 5 and 5 on row 6. Column 41 stands for a full row whose wrap has not
// happened yet.
TEST_F(Text, FitRuleAndDeferredWrap) {
    struct Case {
        int column;
        int length;
        int text_row, text_column;  // where the first character lands
        int row_after, column_after;
    };
    const Case cases[] = {
        {1, 40, 5, 1, 5, 41},    // fills the row; the wrap waits
        {30, 11, 5, 30, 5, 41},  // exactly the room left stays in the row
        {30, 12, 6, 1, 6, 13},   // one more moves to the next row first
        {1, 45, 5, 1, 6, 6},     // longer than a row from column 1 wraps within
        {40, 1, 5, 40, 5, 41},  {40, 2, 6, 1, 6, 3}, {1, 0, 5, 1, 5, 1},
    };
    for (const Case& c : cases) {
        clear_screen();
        locate(5, static_cast<std::int16_t>(c.column));
        print_text(std::string(static_cast<std::size_t>(c.length), 'a'));
        SCOPED_TRACE(::testing::Message() << "column " << c.column << ", length " << c.length);
        EXPECT_EQ(screen_state().cursor_row, c.row_after);
        EXPECT_EQ(screen_state().cursor_column, c.column_after);
        // Empty text leaves no character to look for; only the unmoved cursor is checked.
        if (c.length > 0) {
            EXPECT_EQ(text_row(c.text_row)[static_cast<std::size_t>(c.text_column - 1)], 'a');
        }
    }
}

// "b" takes column 1 of row 2, and the 39 characters after it exactly fill the row, so the wrap is
// waiting again when the empty line is printed.
TEST_F(Text, PendingWrapThenTextGoesToTheNextRow) {
    print_text(std::string(40, 'a'));
    ASSERT_EQ(screen_state().cursor_column, 41);
    print_text("b");
    EXPECT_EQ(row_text(2), "b");
    print_text(std::string(39, 'c'));
    print_line("");  // from pending_wrap, exactly one new row
    EXPECT_EQ(screen_state().cursor_row, 3);
}

TEST_F(Text, LineEndOnTheBottomRowScrollsTheWindowButNotTheLastRow) {
    locate(25, 1);
    print_text("last");
    locate(1, 1);
    print_line("first");
    locate(24, 1);
    print_text("bottom");
    draw_line(0, 199, 319, 199, 7);  // a mark in the last row's pixels
    // The copy is taken after the last drawing and before the line end, because the checks below
    // compare the scrolled frame with it.
    const std::vector<std::uint8_t> before(frame_pixels().begin(), frame_pixels().end());
    print_line("");
    EXPECT_EQ(screen_state().cursor_row, 24);
    EXPECT_EQ(screen_state().cursor_column, 1);
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(23), "bottom");
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(row_text(25), "last");
    // Pixel rows 8..191 moved up by 8, 184..191 erased, 192..199 untouched.
    for (int y = 0; y < 184; ++y) {
        // Row y must now hold what was 8 rows further down, one text row; the last one compared,
        // 183, comes from 191.
        for (int x = 0; x < kScreenWidth; ++x)
            ASSERT_EQ(pixel(x, y), before[(y + 8) * kScreenWidth + x]);
    }
    for (int y = 184; y < 192; ++y) {
        for (int x = 0; x < kScreenWidth; ++x)
            ASSERT_EQ(pixel(x, y), 0);
    }
    for (int y = 192; y < 200; ++y) {
        for (int x = 0; x < kScreenWidth; ++x)
            ASSERT_EQ(pixel(x, y), before[y * kScreenWidth + x]);
    }
}

// Row 25 lies below the scrolling window of rows 1 to 24. A line end there scrolls the window
// once, taking "was24" to row 23, and puts the cursor on row 24 while row 25 keeps its text.
TEST_F(Text, NextRowFromTheLastRowIsTheBottomOfTheWindowAfterAScroll) {
    locate(24, 1);
    print_text("was24");
    locate(25, 1);
    print_line("on25");
    EXPECT_EQ(screen_state().cursor_row, 24);
    EXPECT_EQ(row_text(23), "was24");
    EXPECT_EQ(row_text(25), "on25");
}

TEST_F(Text, CharactersUseTextAttributeOnFillAttribute) {
    print_text("A ");
    int lit = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t p = pixel(x, y);
            ASSERT_TRUE(p == 15 || p == 0) << "pixel " << int{p} << " at " << x << "," << y;
            if (p == 15) {
                ASSERT_LT(x, 8) << "the blank's cell is all background";
                ++lit;
            }
        }
    }
    // The bounds are loose on purpose of the check: they rule out an empty or nearly solid cell
    // among its 64 pixels without fixing the glyph's shape.
    EXPECT_GT(lit, 10);
    EXPECT_LT(lit, 40);
}

TEST_F(Text, PrintableCharactersHaveDistinctGlyphs) {
    std::vector<std::vector<std::uint8_t>> seen;
    for (int c = 33; c < 127; ++c) {
        // Clearing also takes the cursor home, so each character is drawn in the same top left
        // cell that is read below.
        clear_screen();
        print_text(std::string(1, static_cast<char>(c)));
        std::vector<std::uint8_t> cell;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                cell.push_back(pixel(x, y));
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), cell) == seen.end()) << "character " << c;
        seen.push_back(cell);
    }
}

TEST_F(Text, LocateRangeChecks) {
    struct Case {
        std::optional<std::int16_t> row, column, cursor;
        bool legal;
    };
    // Row 25 may be reached by locate although it doesn't scroll. Column 41 may not, even though
    // the cursor reports it after a full row. An omitted row or column keeps its value from the
    // locate(3, 5) below.
    const Case cases[] = {
        {1, 1, 0, true},
        {24, 40, 1, true},
        {25, 1, std::nullopt, true},
        {0, 1, std::nullopt, false},
        {26, 1, std::nullopt, false},
        {1, 0, std::nullopt, false},
        {1, 41, std::nullopt, false},
        {1, 1, 2, false},
        {1, 1, -1, false},
        {std::nullopt, 7, std::nullopt, true},
        {9, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        scripted::ScriptedMachine m;
        start_program();
        set_screen_mode(13);
        locate(3, 5);
        bool ended = false;
        try {
            locate(c.row, c.column, c.cursor);
        } catch (const scripted::ProgramEnded&) {
            ended = true;
            // A result of 0 from rfind with start 0 means that the output begins with the expected
            // line.
            EXPECT_EQ(m.terminal_output().rfind(kIllegalCallLine, 0), 0u);
        }
        EXPECT_EQ(ended, !c.legal)
            << "row " << c.row.value_or(-99) << " column " << c.column.value_or(-99);
        if (c.legal) {
            EXPECT_EQ(screen_state().cursor_row, c.row.value_or(3));
            EXPECT_EQ(screen_state().cursor_column, c.column.value_or(5));
        }
    }
}

// The column limit follows the mode: 80 is legal here, while in the 40-column mode 41 is already
// refused.
TEST_F(Services, TheStartUpTextModeHasEightyColumns) {
    locate(25, 80);
    EXPECT_EQ(screen_state().cursor_column, 80);
    EXPECT_EQ(screen_state().mode, 0);
}

TEST_F(Text, ClearScreenFillsWithAttributeZeroAndKeepsThePalette) {
    draw_box(10, 10, 100, 100, 200);
    print_text("text");
    // Entry 0 is changed from its default black first, so a clear that reset the palette would be
    // noticed.
    set_palette_entry(0, 0x030201);
    const std::vector<std::uint8_t> palette(palette_levels().begin(), palette_levels().end());
    clear_screen();
    EXPECT_TRUE(std::all_of(frame_pixels().begin(), frame_pixels().end(),
                            [](std::uint8_t p) { return p == 0; }));
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(screen_state().cursor_row, 1);
    EXPECT_EQ(screen_state().cursor_column, 1);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), palette_levels().begin()));
}

TEST_F(Text, SwitchToGraphicsModeSetsTheState) {
    const ScreenState& s = screen_state();
    EXPECT_EQ(s.mode, 13);
    EXPECT_EQ(s.columns, 40);
    EXPECT_EQ(s.rows, 25);
    EXPECT_EQ(s.window_top, 1);
    EXPECT_EQ(s.window_bottom, 24);
    EXPECT_EQ(s.text_attribute, 15);
    EXPECT_EQ(s.fill_attribute, 0);
    EXPECT_TRUE(machine.display_open());
}

// ---- palette ----

std::array<int, 3> levels(int attribute) {
    // The palette is one flat run of three levels per attribute, in the order red, green, blue;
    // attribute 5 sits at indexes 15 to 17.
    const auto p = palette_levels();
    return {p[3 * attribute], p[3 * attribute + 1], p[3 * attribute + 2]};
}

TEST_F(Text, DefaultPaletteHasThePublishedEntries) {
    struct Entry {
        int attribute;
        std::array<int, 3> rgb;
    };
    const Entry entries[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 42}},    {6, {42, 21, 0}},   {7, {42, 42, 42}},
        {8, {21, 21, 21}},  {12, {63, 21, 21}}, {15, {63, 63, 63}}, {16, {0, 0, 0}},
        {23, {24, 24, 24}}, {31, {63, 63, 63}}, {32, {0, 0, 63}},   {34, {31, 0, 63}},
        {36, {63, 0, 63}},  {40, {63, 0, 0}},   {44, {63, 63, 0}},  {48, {0, 63, 0}},
        {52, {0, 63, 63}},  {55, {0, 16, 63}},  {56, {31, 31, 63}}, {80, {45, 45, 63}},
        {81, {49, 45, 63}}, {83, {58, 45, 63}}, {104, {0, 0, 28}},  {176, {0, 0, 16}},
        {248, {0, 0, 0}},   {255, {0, 0, 0}},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(levels(e.attribute), e.rgb) << "attribute " << e.attribute;
}

TEST_F(Text, SetPaletteEntry) {
    // Red is in the low byte, green in the next and blue above it, so 3, 2, 1 in the number reads
    // back as 1, 2, 3.
    set_palette_entry(5, 65536 * 3 + 256 * 2 + 1);
    EXPECT_EQ(levels(5), (std::array<int, 3>{1, 2, 3}));
    set_palette_entry(256 + 6, 63);  // the low 8 bits of the attribute
    EXPECT_EQ(levels(6), (std::array<int, 3>{63, 0, 0}));
    const auto before = levels(0);
    // The value -1 means leave the entry alone; it is not an error.
    set_palette_entry(0, -1);
    EXPECT_EQ(levels(0), before);
}

TEST_F(Text, SetPaletteEntryRejectsLevelsAboveSixtyThree) {
    // The first three put 64, one too many, into red, green and blue in turn. 0x80 is 128 in red,
    // 0x01000000 has a bit above the blue byte, and -2 shows that -1 is the only negative value
    // with a meaning of its own among those tried.
    for (const PaletteValue bad : {64, 0x4000, 0x400000, 0x80, 0x01000000, -2}) {
        scripted::ScriptedMachine m;
        start_program();
        set_screen_mode(13);
        EXPECT_EQ(
            testing::fatal_report(m, [&] { set_palette_entry(3, bad); }).rfind(kIllegalCallLine, 0),
            0u)
            << bad;
        EXPECT_EQ(levels(3), (std::array<int, 3>{0, 42, 42}));
    }
}

TEST_F(Text, PaletteTableLoadsFromItsFirstEntry) {
    std::vector<PaletteValue> table(257, 0);
    for (int i = 0; i < 257; ++i)
        table[static_cast<std::size_t>(i)] = (i % 64) * 65536;
    table[20] = -1;  // leaves attribute 19 as it was
    const auto kept = levels(19);
    // Loading from entry 1 gives attribute a the entry a + 1, so entry 0 is unused and attribute
    // 255 takes entry 256, the last.
    set_palette_table(table, 1);
    EXPECT_EQ(levels(0), (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(levels(255), (std::array<int, 3>{0, 0, 0}));  // entry 256: 256 % 64 = 0
    EXPECT_EQ(levels(100), (std::array<int, 3>{0, 0, 101 % 64}));
    EXPECT_EQ(levels(19), kept);
}

// The bad entry is tried first, in the middle and last. In the last case 255 good entries precede
// it and none may be stored, so the whole table has to be checked before the first write.
TEST_F(Text, PaletteTableWithOneBadEntryChangesNothing) {
    for (const std::size_t bad_at : {std::size_t{1}, std::size_t{128}, std::size_t{256}}) {
        scripted::ScriptedMachine m;
        start_program();
        set_screen_mode(13);
        std::vector<PaletteValue> table(257, 0x3F3F3F);
        table[bad_at] = 0x40;
        const std::vector<std::uint8_t> before(palette_levels().begin(), palette_levels().end());
        testing::fatal_report(m, [&] { set_palette_table(table, 1); });
        EXPECT_TRUE(std::equal(before.begin(), before.end(), palette_levels().begin())) << bad_at;
        EXPECT_NE(m.terminal_output().find("Illegal function call"), std::string::npos);
    }
}

// From entry 2, a table of 257 has 255 left, one short of the 256 attributes.
TEST_F(Text, PaletteTableTooShortFromItsFirstEntryIsIllegal) {
    const std::vector<PaletteValue> table(257, 0);
    EXPECT_NE(fatal_report([&] { set_palette_table(table, 2); }).find("Illegal function call"),
              std::string::npos);
}

// ---- drawing ----

int count_pixels(std::uint8_t attribute) {
    // The count covers the whole frame, so an exact total also proves that no stray pixel was
    // drawn elsewhere.
    return static_cast<int>(std::count(frame_pixels().begin(), frame_pixels().end(), attribute));
}

// 300 becomes 300 - 256 = 44 and -2 becomes 254, but -1 selects the text attribute, 15, and not
// 255.
TEST_F(Text, DrawingColourIsTheLowByteOrTheTextAttribute) {
    const std::pair<std::int16_t, std::uint8_t> cases[] = {{256, 0},  {511, 255}, {-1, 15},
                                                           {300, 44}, {-2, 254},  {7, 7}};
    for (const auto& [colour, attribute] : cases) {
        clear_screen();
        draw_line(3, 3, 3, 3, colour);
        EXPECT_EQ(pixel(3, 3), attribute) << colour;
    }
}

TEST_F(Text, VerticalLineIsClippedToTheFrame) {
    draw_line(1, 1, 1, 320, 9);
    EXPECT_EQ(pixel(1, 0), 0);
    EXPECT_EQ(pixel(1, 1), 9);
    EXPECT_EQ(pixel(1, 199), 9);
    EXPECT_EQ(count_pixels(9), 199);
}

// Each clip works from the already rounded point. The unrounded line of the first case would meet
// the left edge at y = 1/3 and round to 0; starting from (1, 0) it is met at 0.5 instead, which
// gives row 1.
TEST_F(Text, ClippedEndsAreRoundedAsWholeCoordinatesHalvesAwayFromZero) {
    // From (5, -3) the top edge is met at x = 0.5, which rounds to 1; then
    // the end at (-1, 1) is moved onto the left edge at y = 0.5, rounded to 1.
    draw_line(5, -3, -1, 1, 9);
    EXPECT_EQ(pixel(1, 0), 9);
    EXPECT_EQ(pixel(0, 1), 9);
    EXPECT_EQ(count_pixels(9), 2);
    clear_screen();
    // The left edge is met at y = 10.5, which rounds to 11: a horizontal run.
    draw_line(-3, 10, 3, 11, 9);
    for (int x = 0; x <= 3; ++x)
        EXPECT_EQ(pixel(x, 11), 9);
    EXPECT_EQ(count_pixels(9), 4);
}

// The lines lie left of, below, right of and above the frame. The last spans 65535 columns, more
// than a 16-bit difference can hold.
TEST_F(Text, LinesWhollyOutsideDrawNothing) {
    draw_line(-5, -5, -1, 100, 9);
    draw_line(0, 200, 319, 250, 9);
    draw_line(320, 0, 400, 199, 9);
    draw_line(-32768, -32768, 32767, -1, 9);
    EXPECT_EQ(count_pixels(9), 0);
}

TEST_F(Text, HorizontalAndSlantedLines) {
    draw_line(319, 5, -100, 5, 9);
    EXPECT_EQ(count_pixels(9), 320);
    clear_screen();
    // The height rises by a third per column: 0.33 at x = 1 stays on row 0, and 0.67 at x = 2 goes
    // to row 1.
    draw_line(0, 0, 3, 1, 9);
    EXPECT_EQ(pixel(0, 0), 9);
    EXPECT_EQ(pixel(1, 0), 9);
    EXPECT_EQ(pixel(2, 1), 9);
    EXPECT_EQ(pixel(3, 1), 9);
    EXPECT_EQ(count_pixels(9), 4);
    clear_screen();
    draw_line(10, 10, 20, 30, 9);  // steep: one pixel on every row
    EXPECT_EQ(count_pixels(9), 21);
    EXPECT_EQ(pixel(10, 10), 9);
    EXPECT_EQ(pixel(20, 30), 9);
}

// The corners are given in reverse order. Two edges of 21 pixels include the corners, and the
// sides add 19 each, 80 in all.
TEST_F(Text, BoxOutlineCornersIncludedInsideUntouched) {
    draw_box(30, 40, 10, 20, 9);
    EXPECT_EQ(count_pixels(9), 2 * 21 + 2 * 19);
    for (const auto& [x, y] : {std::pair{10, 20}, {30, 20}, {10, 40}, {30, 40}})
        EXPECT_EQ(pixel(x, y), 9);
    EXPECT_EQ(pixel(20, 30), 0);
    clear_screen();
    draw_box(7, 7, 7, 7, 9);
    EXPECT_EQ(count_pixels(9), 1);
}

// A cut box is left open: the bottom edge at y = 201 is not moved up to 199. What remains is the
// top edge of 11 pixels and two sides of 49, rows 151 to 199.
TEST_F(Text, BoxesBelowTheFrameAreCut) {
    draw_box(50, 200, 60, 201, 9);
    EXPECT_EQ(count_pixels(9), 0);
    draw_box(50, 150, 60, 201, 9);
    EXPECT_EQ(pixel(50, 150), 9);
    EXPECT_EQ(pixel(55, 150), 9);
    EXPECT_EQ(pixel(50, 199), 9);
    EXPECT_EQ(pixel(60, 199), 9);
    EXPECT_EQ(pixel(55, 199), 0);
    EXPECT_EQ(count_pixels(9), 11 + 2 * 49);
}

// ---- modes, the fatal report and the end ----

TEST_F(Services, NoDisplayMakesGraphicsModeAFatalError) {
    machine.set_display_available(false);
    const std::string out = fatal_report([] { set_screen_mode(13); });
    EXPECT_TRUE(
        std::regex_match(out, std::regex("Illegal function call in module TAVRIN   at address "
                                         "[0-9A-F]{4}:[0-9A-F]{4}\n")))
        << out;
    EXPECT_FALSE(machine.display_open());
    EXPECT_EQ(screen_state().mode, 0);
}

TEST_F(Services, UnknownModeIsIllegal) {
    EXPECT_NE(fatal_report([] { set_screen_mode(1); }).find("Illegal function call"),
              std::string::npos);
}

TEST_F(Services, FatalReportPromptsOnlyOnATerminal) {
    machine.set_terminals(true);
    // The key is queued before the report, so that the prompt's wait for a key has something to
    // end it.
    machine.type_key_at(5'000'000, KeyText::character('k'));
    const std::string out = fatal_report([] { set_screen_mode(2); });
    EXPECT_NE(out.find("at address"), std::string::npos);
    EXPECT_NE(out.find("\n\nHit any key to return to system"), std::string::npos);
}

// Mode 0 keeps the 40 columns of the graphics mode and the open display. Only the program's end
// brings back 80 columns and the colour signal and closes the display, and it prints nothing.
TEST_F(Services, ExitSequenceRestoresTheStartUpModeAndClosesTheDisplay) {
    graphics_mode();
    set_screen_mode(0, 0);
    EXPECT_EQ(screen_state().columns, 40);
    EXPECT_FALSE(screen_state().colour_signal);
    EXPECT_TRUE(machine.display_open());
    clear_screen();
    EXPECT_EQ(fatal_report([] { end_program(); }), "");
    EXPECT_FALSE(machine.display_open());
    EXPECT_EQ(screen_state().mode, 0);
    EXPECT_EQ(screen_state().columns, 80);
    EXPECT_TRUE(screen_state().colour_signal);
    EXPECT_TRUE(screen_state().ending);
}

TEST_F(Services, SameModeAgainChangesNothing) {
    graphics_mode();
    print_text("kept");
    // Attribute 1 is blue by default, so the red level read back below shows that the repeated
    // mode switch did not reload the palette.
    set_palette_entry(1, 5);
    set_screen_mode(13);
    EXPECT_EQ(row_text(1), "kept");
    EXPECT_EQ(levels(1), (std::array<int, 3>{5, 0, 0}));
}

}  // namespace
}  // namespace tavrin::testing

/*
 * Runs the start-up code on the scripted machine and inspects what it leaves behind: text rows,
 * palette levels, frame pixels, recorded tones and the program's own variables. Each test builds
 * its machine before it calls run_program, and any arguments, keys or poll limit must be set in
 * between. The script so chooses the moment that is examined: with no key left the run halts in a
 * key wait, and with a poll limit it gets as far as the pattern. The results are global state,
 * which the next run_program resets, so the checks belong directly after the run.
 */
#include <gtest/gtest.h>

#include <string>

#include "tavrin/palette.h"
#include "tests/tavrin/program_run.h"

namespace tavrin::testing {
namespace {

// Only trailing NUL characters are dropped. Blanks stay and count, so row 23 must come back as 29
// blanks while row 10 must come back empty.
std::string trimmed_row(int row) {
    std::string text = text_row(row);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

TEST(StartUp, HelpAndNoticeRowsStandWhereTheyBelongAtThePrompt) {
    Machine m;
    run_program();  // stops at the prompt: no key in the script
    const std::pair<int, std::string> rows[] = {
        {1, "Tavrin - Draws random solid VGA boxes "},
        {2, "Press ESC to end"},
        {3, "      Space bar to clear screen "},
        {4, "      Return to Pause "},
        {5, "      S to make the display slower."},
        {6, "      F to make it Faster."},
        {7, "      T for Timed screen clear (default)"},
        {8, "      H for Hold screen (no timed clear)"},
        {9, "Start with Tavrin /p to see palette."},
        {10, ""},
        {12, ""},
        {19, ""},
        {23, std::string(29, ' ')},
        {24, "Press any key to start.      "},
    };
    for (const auto& [row, text] : rows)
        EXPECT_EQ(trimmed_row(row), text) << "row " << row;
    // The wording of the notice is left open; each of its rows only needs some text that fits the
    // 40 columns.
    for (int row = 13; row <= 18; ++row) {
        const std::string notice = trimmed_row(row);
        EXPECT_FALSE(notice.empty()) << "row " << row;
        EXPECT_LE(notice.size(), 40u) << "row " << row;
    }
    EXPECT_FALSE(screen_state().cursor_visible);
}

TEST(StartUp, HelpTextShowsInTheGeneratedBlues) {
    Machine m;
    run_program();
    // The levels lie three to an attribute with blue last, so attribute 15 has its blue at index 3
    // * 15 + 2 = 47.
    const auto levels = palette_levels();
    // Text attribute 15 shows entry 16 (blue 45), the fill attribute 0 entry 1 (blue 15).
    EXPECT_EQ(levels[3 * 15 + 2], 45);
    EXPECT_EQ(levels[3 * 15 + 0] + levels[3 * 15 + 1], 0);
    EXPECT_EQ(levels[2], 15);
    // Text row 1 covers the top eight pixel lines. The loose limit of 100 asks for visible letters
    // without tying the test to the shapes of the font.
    int text_pixels = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 320; ++x)
            text_pixels += pixel(x, y) == 15;
    EXPECT_GT(text_pixels, 100);
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    bool preview;
};

TEST(StartUp, OnlySlashPAloneSelectsThePreview) {
    // Leading blanks and letter case do not matter, but the rest of the command line must match
    // exactly: a trailing blank, a further character or a second argument leads to the help
    // screen.
    const CommandLineCase cases[] = {
        {{"/p"}, true},       {{"/P"}, true},   {{"   /p"}, true},     {{}, false},
        {{"/P "}, false},     {{"/PX"}, false}, {{"/P", "/P"}, false}, {{"-P"}, false},
        {{"/p", "x"}, false}, {{"p"}, false},
    };
    for (const auto& c : cases) {
        Machine m;
        m.set_arguments(c.arguments);
        run_program();  // stops at the first key wait
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        // The preview paints column x in attribute x; the help screen has
        // no attribute 200 anywhere.
        EXPECT_EQ(pixel(200, 100) == 200, c.preview) << shown << " (" << c.arguments.size() << ")";
    }
}

TEST(StartUp, PreviewShowsEveryAttributeInItsColumn) {
    Machine m;
    m.set_arguments({"/p"});
    run_program();
    for (int x = 1; x <= 255; ++x) {
        EXPECT_EQ(pixel(x, 1), x);
        EXPECT_EQ(pixel(x, 150), x);
    }
    EXPECT_EQ(pixel(256, 100), 0);
    EXPECT_EQ(pixel(0, 100), 0);
    EXPECT_EQ(pixel(300, 100), 0);
    EXPECT_EQ(pixel(100, 0), 0);
}

TEST(StartUp, KeysBeforeThePatternOnlyMoveItOnAndAreNoCommands) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;
    };
    // The preview and the prompt each take one key; the prompt's Esc does
    // not end the program.
    const Case cases[] = {
        {"preview and prompt", {"/p"}, "S\x1b"},
        {"prompt", {}, "\x1b"},
    };
    for (const auto& c : cases) {
        Machine m;
        m.set_arguments(c.arguments);
        m.type_text(c.keys);
        // An Esc taken as a command would end the run within these polls, and an S would show as a
        // changed delay_count.
        m.stop_after_polls(300);
        const auto outcome = run_program();
        EXPECT_FALSE(outcome.ended) << c.name;
        EXPECT_TRUE(m.tones().empty()) << c.name;
        EXPECT_EQ(delay_count, 128.0f) << c.name;
        EXPECT_EQ(timed_mode, 1) << c.name;
        EXPECT_GE(clear_interval, 30) << c.name;
        EXPECT_LE(clear_interval, 120) << c.name;
        EXPECT_GE(run_counters.groups_drawn, 2u) << c.name;
    }
}

TEST(StartUp, FirstPictureIsABackgroundAndOneGroup) {
    Machine m;
    m.type_text("x");
    m.stop_after_polls(1);
    run_program();  // stops in the wait of the first pass, before it draws
    const auto expected = group_pixels(box_pattern);
    // The set is ordered by x and then y, so this is a leftmost pixel of the group. Its attribute
    // stands for the whole group, which has one colour.
    const auto [fx, fy] = *expected.begin();
    const std::uint8_t attribute = pixel(fx, fy);
    EXPECT_NE(attribute, 0);
    int drawn = 0;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            drawn += pixel(x, y) != 0;
            if (expected.count({x, y}) == 1) {
                EXPECT_EQ(pixel(x, y), attribute);
            }
        }
    // Equal counts rule out stray pixels: each expected pixel was checked above, so one more
    // anywhere else would make drawn too large.
    EXPECT_EQ(drawn, static_cast<int>(expected.size()));
    // The background colour is the random one, not the generated entry 1.
    const auto levels = palette_levels();
    EXPECT_GE(levels[0], 1);
    EXPECT_GE(levels[1], 1);
    EXPECT_GE(levels[2], 1);
    EXPECT_GE(box_pattern.x1, 1);
    EXPECT_LE(box_pattern.x1, 101);
    EXPECT_LE(box_pattern.y1, 0);
    // The range of y1 depends on x1: with x1 = 40 it runs from -40 to 0.
    EXPECT_GE(box_pattern.y1, -box_pattern.x1);
}

}  // namespace
}  // namespace tavrin::testing

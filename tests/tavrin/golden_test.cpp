// Whole scripted sessions compared with checked-in summaries and pictures of
// the final frame (NAME.txt and NAME.png). A session whose summary or picture
// differs writes what it got into TAVRIN_GOLDEN_ACTUAL_DIR of the build tree.
// Set TAVRIN_UPDATE_GOLDEN=1 to write the references afresh.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tavrin/program_run.h"

namespace tavrin::testing {
namespace {

// 64-bit FNV-1a: the multiplication wraps modulo 2^64, and the result depends on byte order as
// well as content, so moved pixels change it even when the attribute counts stay equal.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (auto b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// Mixes the machine's record with the program's global state, so it must be called before another
// run or reset. The wording and order are the format of the checked-in .txt files: changing either
// makes every session differ until the references are rewritten.
std::string summary(const Machine& m, const Outcome& outcome) {
    std::ostringstream out;
    out << "outcome " << (outcome.ended ? "ended " + std::to_string(outcome.status) : "stopped")
        << "\npolls " << m.polls() << "\nclock_ms " << m.now_ns() / 1'000'000 << "\npasses "
        << run_counters.passes << "\ngroups " << run_counters.groups_drawn << "\ntimed_clears "
        << run_counters.timed_clears << "\ndelay_count " << delay_count << "\nclear_interval "
        << clear_interval << "\ntimed_mode " << timed_mode;
    const BoxPattern& b = box_pattern;
    out << "\nbox " << b.x1 << ' ' << b.y1 << ' ' << b.x2 << ' ' << b.y2 << " steps " << b.step_x1
        << ' ' << b.step_y1 << ' ' << b.step_x2 << ' ' << b.step_y2 << " colour " << b.colour;
    // Hex is meant for the two hashes only; std::dec has to follow them, or the numbers below
    // would be printed in hex as well.
    out << "\nmode " << screen_state().mode << "\nframe " << std::hex << fnv1a(frame_pixels())
        << "\npalette " << fnv1a(palette_levels()) << std::dec;
    const auto levels = palette_levels();
    // The levels of attribute 0. The int casts make them print as numbers, since a uint8_t would
    // go out as a character.
    out << "\nbackground " << int(levels[0]) << ' ' << int(levels[1]) << ' ' << int(levels[2]);
    // An ordered map lists the attributes in ascending order, which keeps the text the same from
    // run to run.
    std::map<int, int> counts;
    for (auto p : frame_pixels())
        ++counts[p];
    out << "\nattributes";
    for (const auto& [attribute, count] : counts)
        out << ' ' << attribute << ':' << count;
    out << "\ntones";
    // A 1110 Hz tone of 33 periods that starts at 2.5 s reads 1110@2500ms/33; fractions of a
    // millisecond are cut off.
    for (const auto& t : m.tones())
        out << ' ' << t.frequency_hz << '@' << t.start_ns / 1'000'000 << "ms/" << t.periods;
    for (int row = 1; row <= 25; ++row) {
        std::string text = text_row(row);
        for (char& c : text)
            if (c == '\0')
                c = '.';
        // Rows without any text are left out. A row of spaces is still listed, because only NUL
        // cells were turned into dots.
        if (text.find_first_not_of('.') != std::string::npos)
            out << "\nrow " << row << " |" << text << '|';
    }
    out << '\n';
    return out.str();
}

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// The frame through the palette, 8 bits a channel, 6-bit levels rounded.
std::vector<std::uint8_t> frame_rgb() {
    const auto levels = palette_levels();
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t{kWidth} * kHeight * 3);
    for (const std::uint8_t a : frame_pixels()) {
        // Adding 31, half the divisor, rounds to the nearest value: level 32 gives 8191 / 63 =
        // 130, where plain division would give 129. Level 63 gives 255.
        for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<std::uint8_t>(((levels[3u * a + c] & 63) * 255 + 31) / 63));
    }
    return rgb;
}

// The frame as a palette PNG: a few kilobytes.
bool write_picture(const std::filesystem::path& path) {
    const auto levels = palette_levels();
    std::array<std::uint8_t, 256 * 3> colour_map{};
    // Must stay the same formula as in frame_rgb, or a picture just written would not match the
    // frame it came from.
    for (std::size_t i = 0; i < colour_map.size(); ++i)
        colour_map[i] = static_cast<std::uint8_t>(((levels[i] & 63) * 255 + 31) / 63);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    // The pixels are stored as palette indices with a row stride of kWidth; the 0 says that no
    // conversion to 8 bits is wanted.
    return png_image_write_to_file(&image, path.c_str(), 0, frame_pixels().data(), kWidth,
                                   colour_map.data()) != 0;
}

// The picture's pixels as RGB, or nothing when it cannot be read.
std::vector<std::uint8_t> read_picture(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return {};
    // Asking for RGB makes libpng expand the palette, so colours are compared and not indices. The
    // format must be set before PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (image.width != kWidth || image.height != kHeight ||
        png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        // A picture of the wrong size never reaches png_image_finish_read, so the state from the
        // begin call has to be released here.
        png_image_free(&image);
        return {};
    }
    return rgb;
}

std::string read_text(const std::filesystem::path& path, bool& found) {
    std::ifstream in(path);
    // Tells a missing file from an empty one, as both give an empty string.
    found = static_cast<bool>(in);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Must run straight after the session, since the picture is taken from the current frame and
// palette. It has to return void because the ASSERT macros return from it.
void compare_with_golden(const std::string& name, const std::string& got) {
    const std::filesystem::path dir = TAVRIN_GOLDEN_DIR;
    const std::filesystem::path summary_path = dir / (name + ".txt");
    const std::filesystem::path picture_path = dir / (name + ".png");
    // Only the presence of the variable counts, so even a value of 0 rewrites the references.
    if (std::getenv("TAVRIN_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(summary_path) << got;
        ASSERT_TRUE(write_picture(picture_path)) << picture_path;
        return;
    }
    bool found = false;
    const std::string expected = read_text(summary_path, found);
    ASSERT_TRUE(found) << "missing " << summary_path << " (TAVRIN_UPDATE_GOLDEN=1 writes it)";
    const std::vector<std::uint8_t> expected_picture = read_picture(picture_path);
    ASSERT_FALSE(expected_picture.empty())
        << "missing or unreadable " << picture_path << " (TAVRIN_UPDATE_GOLDEN=1 writes it)";
    // EXPECT and not ASSERT, so that a differing summary still lets the picture be compared and
    // both results be written below.
    EXPECT_EQ(got, expected) << "session " << name;
    const bool same_picture = expected_picture == frame_rgb();
    EXPECT_TRUE(same_picture) << "session " << name << ": the final frame differs from "
                              << picture_path;
    if (got != expected || !same_picture) {
        const std::filesystem::path actual = TAVRIN_GOLDEN_ACTUAL_DIR;
        std::filesystem::create_directories(actual);
        std::ofstream(actual / (name + ".txt")) << got;
        ASSERT_TRUE(write_picture(actual / (name + ".png")));
        ADD_FAILURE() << "what the session gave is in " << (actual / (name + ".txt")) << " and "
                      << (actual / (name + ".png"));
    }
}

// The name is both the file stem of the references and the test's name suffix, so it must be
// unique and use only letters, digits and underscores.
struct Session {
    std::string name;
    std::function<void(Machine&)> script;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Session's namespace.
void PrintTo(const Session& session, std::ostream* out) {
    *out << session.name;
}

constexpr std::int64_t kSecond = 1'000'000'000;

class Golden : public ::testing::TestWithParam<Session> {};

TEST_P(Golden, SessionMatchesItsSummary) {
    // Each session gets the same machine arguments, so sessions differ only by their script. The
    // script has to run before run_program, as it queues the keys and sets the stop.
    Machine m(21, 37, 5, 42);
    GetParam().script(m);
    const Outcome outcome = run_program();
    compare_with_golden(GetParam().name, summary(m, outcome));
}

const Session kSessions[] = {
    // The help screen at the prompt, in the generated palette.
    {"help_screen", [](Machine&) {}},
    {"preview", [](Machine& m) { m.set_arguments({"/p"}); }},
    // Every command but Esc, one per pass, then a few thousand polls.
    {"commands",
     [](Machine& m) {
         // The x starts the pattern and the closing Return pauses it; the k at 2 s then ends the
         // pause.
         m.type_text("x SsFfHhTt\r");
         m.type_key_at(2 * kSecond, KeyText::character('k'));
         // 72 is also the character code of H, but as an extended key it must not act as Hold.
         m.type_key_at(3 * kSecond, KeyText::extended(72));
         m.type_text("q ");
         m.type_key_at(4 * kSecond, KeyText::character('F'));
         m.type_key_at(5 * kSecond, KeyText::character(' '));
         m.stop_after_polls(6000);
     }},
    {"exit",
     [](Machine& m) {
         m.type_text("xS");
         // Needs no poll limit, because Esc ends the program by itself.
         m.type_key_at(1 * kSecond, KeyText::character(27));
     }},
    // Two timed clears, each abandoning the pass at its group.
    {"timed_clears",
     [](Machine& m) {
         m.set_poll_cost_ns(4'000'000);
         m.type_text("x");
         // 60,000 polls of 4 ms make 240 s, room for two intervals of at most 120 s.
         m.stop_after_polls(60'000);
     }},
    // A pause across the moment the clear was due: it is dropped.
    {"pause_over_clear",
     [](Machine& m) {
         m.set_poll_cost_ns(4'000'000);
         m.type_text("x");
         m.type_key_at(5 * kSecond, KeyText::character(13));
         // The pause lasts 135 s, longer than the longest interval of 120 s.
         m.type_key_at(140 * kSecond, KeyText::character('z'));
         m.stop_after_polls(30'000);
     }},
    // Hold through what would have been two clears, then timed again.
    {"hold_then_timed",
     [](Machine& m) {
         m.set_poll_cost_ns(4'000'000);
         m.type_text("xH");
         m.type_key_at(200 * kSecond, KeyText::character('T'));
         // 80,000 polls last 320 s, which leaves about 120 s after the T, the longest interval.
         m.stop_after_polls(80'000);
     }},
};

// The generator puts the session name in the test name, as in
// Sessions/Golden.SessionMatchesItsSummary/exit, so a single session can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Sessions, Golden, ::testing::ValuesIn(kSessions),
                         [](const auto& test_info) { return test_info.param.name; });

}  // namespace
}  // namespace tavrin::testing

// The SDL key events' key texts.
#include "tavrin/services/sdl/key_mapping.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::testing {
namespace {

using sdl::KeyAction;
using sdl::KeyMapping;
using sdl::map_key_down;
using sdl::map_text_input;

std::string bytes(const KeyText& k) {
    // Built from the view and its length, so the zero byte in front of an extended key's code is
    // kept and compared; a C string would end there.
    return std::string(k.view());
}

TEST(KeyMapping, KeyDownEvents) {
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode scancode;
        // A mask of SDL modifier bits, which may be combined, as in Ctrl with Shift.
        Uint16 mod;
        KeyAction action;
        // Empty unless the action is Key.
        std::string key;
    };
    // The length is needed: without it the string would end at the leading zero byte and be empty.
    // The semicolon is code 59, F1.
    const std::string f1("\0;", 2);
    // Printable characters answer TextFollows, since SDL reports them again as text input and
    // would otherwise deliver them twice. Ctrl with a letter gives its place in the alphabet, S
    // being the 19th and so 13 hex, with or without Shift. The keypad's 8 acts as the up arrow
    // until Num Lock turns it into text, and with left Alt it gives nothing, unlike the arrow key
    // itself. Left Alt with a letter gives an extended key, but right Alt leaves the letter to the
    // text event. Return with either Alt switches the full screen and reaches the program as no
    // key.
    const Case cases[] = {
        {SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, KeyAction::Key, f1},
        {SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, KeyAction::Key, std::string("\0D", 2)},
        {SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, KeyAction::Key, std::string("\0\x85", 2)},
        {SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, KeyAction::Key, std::string("\0\x86", 2)},
        {SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT, KeyAction::Key, std::string("\0T", 2)},
        {SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, KeyAction::Key, std::string("\0H", 2)},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, KeyAction::Key, std::string("\0K", 2)},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, KeyAction::Key, std::string("\0M", 2)},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, KeyAction::Key, std::string("\0P", 2)},
        {SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE, KeyAction::Key, std::string("\0G", 2)},
        {SDLK_END, SDL_SCANCODE_END, KMOD_NONE, KeyAction::Key, std::string("\0O", 2)},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, KeyAction::Key, std::string("\0I", 2)},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, KeyAction::Key, std::string("\0Q", 2)},
        {SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_NONE, KeyAction::Key, std::string("\0R", 2)},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, KeyAction::Key, std::string("\0S", 2)},
        {SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, KeyAction::Key, std::string("\0H", 2)},
        {SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, KeyAction::TextFollows, ""},
        {SDLK_UP, SDL_SCANCODE_UP, KMOD_LALT, KeyAction::Key, std::string("\0\x98", 2)},
        {SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_LALT, KeyAction::Nothing, ""},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_LCTRL, KeyAction::Key,
         std::string("\0\x93", 2)},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, KeyAction::Nothing, ""},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, KeyAction::Key, "\x1b"},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, KeyAction::Key, "\r"},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, KeyAction::Key, "\r"},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, KeyAction::Key, "\b"},
        {SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, KeyAction::Key, "\t"},
        {SDLK_s, SDL_SCANCODE_S, KMOD_LCTRL, KeyAction::Key, "\x13"},
        {SDLK_a, SDL_SCANCODE_A, KMOD_RCTRL | KMOD_LSHIFT, KeyAction::Key, "\x01"},
        {SDLK_s, SDL_SCANCODE_S, KMOD_LALT, KeyAction::Key, std::string("\0\x1f", 2)},
        {SDLK_q, SDL_SCANCODE_Q, KMOD_LALT, KeyAction::Key, std::string("\0\x10", 2)},
        {SDLK_m, SDL_SCANCODE_M, KMOD_LALT, KeyAction::Key, std::string("\0\x32", 2)},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, KeyAction::Nothing, ""},  // Ctrl+Break
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, KeyAction::Nothing, ""},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_NONE, KeyAction::Nothing, ""},
        {SDLK_s, SDL_SCANCODE_S, KMOD_NONE, KeyAction::TextFollows, ""},
        {SDLK_s, SDL_SCANCODE_S, KMOD_LSHIFT | KMOD_CAPS, KeyAction::TextFollows, ""},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, KeyAction::TextFollows, ""},
        {SDLK_q, SDL_SCANCODE_Q, KMOD_RALT, KeyAction::TextFollows, ""},  // AltGr
        {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, KeyAction::ToggleFullScreen, ""},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_RALT, KeyAction::ToggleFullScreen, ""},
    };
    for (const Case& c : cases) {
        const KeyMapping m = map_key_down(c.sym, c.scancode, c.mod);
        // The action and the key are checked apart, so a key text left behind in a mapping that
        // should carry none also fails.
        EXPECT_EQ(m.action, c.action) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
        EXPECT_EQ(bytes(m.key), c.key) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
    }
}

TEST(KeyMapping, TextInputGivesOneKeyPerCharacter) {
    struct Case {
        const char* utf8;
        std::string keys;
    };
    // Input is UTF-8, but each key holds a single byte of the PC character set: the two bytes of e
    // acute become the one byte 82 hex. Characters without such a code and malformed bytes are
    // left out and do not stop the run.
    const Case cases[] = {
        {"S", "S"},           {"s", "s"},           {" ", " "},
        {"ab", "ab"},         {"\xc3\xa9", "\x82"},  // e acute
        {"\xc3\x9f", "\xe1"},                        // sharp s
        {"\xe2\x82\xac", ""},                        // the euro sign has no code
        {"\xff", ""},
    };
    for (const Case& c : cases) {
        // Room for eight keys, while the longest case makes two; only the first n entries are
        // filled and may be read.
        KeyText out[8];
        const std::size_t n = map_text_input(c.utf8, out, 8);
        std::string got;
        for (std::size_t i = 0; i < n; ++i) {
            // Stops the test unless the key has exactly one byte, since the next line takes just
            // the first.
            ASSERT_EQ(out[i].length, 1);
            got += out[i].bytes[0];
        }
        EXPECT_EQ(got, c.keys) << c.utf8;
    }
}

}  // namespace
}  // namespace tavrin::testing

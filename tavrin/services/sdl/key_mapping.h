// SDL key events to the key texts of the keyboard services, as pure
// functions. Characters come from SDL_TEXTINPUT, so that Shift, Caps Lock
// and the keyboard layout give what the user typed; the key-down event gives
// the keys without a character (0 and the PC scan code) and the control
// characters.
#pragma once

#include <SDL.h>

#include <cstddef>

#include "tavrin/services/services.h"

namespace tavrin::sdl {

enum class KeyAction {
    Nothing,           // the press gives no key (Ctrl+Break, Shift alone)
    Key,               // the press gives `key`; a text event for it is dropped
    TextFollows,       // the character comes with the next SDL_TEXTINPUT
    ToggleFullScreen,  // Alt+Enter, not passed on as a key
};

struct KeyMapping {
    KeyAction action = KeyAction::Nothing;
    KeyText key{};
};

KeyMapping map_key_down(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod);

// The key texts of the characters of an SDL_TEXTINPUT text (UTF-8), in the
// character set of the display: ASCII, and the letters and signs of the PC's
// upper half where they have one; others are dropped. Returns how many of
// `out` it filled.
std::size_t map_text_input(const char* utf8, KeyText* out, std::size_t capacity);

}  // namespace tavrin::sdl

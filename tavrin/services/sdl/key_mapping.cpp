/*
 * Turns SDL key presses and typed text into key texts. A press goes through map_key_down, which
 * tries the special keys first, then the function and edit keys, then the Ctrl and Alt
 * combinations, and last asks whether the key types a character. For such a key it answers only
 * that text follows, and map_text_input later decodes that text from UTF-8 and looks each
 * character up in the PC's set. The functions share constant tables and keep no state between
 * calls, so pairing a press with its text is left to the caller.
 */
#include "tavrin/services/sdl/key_mapping.h"

#include <cstdint>

namespace tavrin::sdl {
namespace {

KeyMapping key(std::uint8_t character) {
    return {KeyAction::Key, KeyText::character(static_cast<char>(character))};
}
KeyMapping scan(std::uint8_t scan_code) {
    return {KeyAction::Key, KeyText::extended(scan_code)};
}
constexpr KeyMapping kNothing{KeyAction::Nothing, {}};
constexpr KeyMapping kText{KeyAction::TextFollows, {}};

// The extended codes of a PC keyboard for one key: plain, with Shift, with
// Ctrl, with Alt (0 = gives nothing).
struct Codes {
    std::uint8_t plain, shift, ctrl, alt;
};

// Alt wins over Ctrl, and Ctrl over Shift: Ctrl+Shift+F1 gives 94, the Ctrl code. A winning
// modifier whose code is 0 gives nothing; there is no falling back to the plain code.
KeyMapping pick(const Codes& c, bool shift, bool ctrl, bool alt) {
    const std::uint8_t code = alt ? c.alt : ctrl ? c.ctrl : shift ? c.shift : c.plain;
    return code == 0 ? kNothing : scan(code);
}

// The edit and cursor keys of the grey block, and the same keys on the
// keypad without Num Lock, where Alt gives nothing.
struct EditKey {
    SDL_Keycode grey;
    SDL_Keycode keypad;
    Codes codes;
};

// The plain and Shift codes are equal in every row, so Shift does not change what these keys give.
constexpr EditKey kEditKeys[] = {
    {SDLK_UP, SDLK_KP_8, {72, 72, 141, 152}},     {SDLK_DOWN, SDLK_KP_2, {80, 80, 145, 160}},
    {SDLK_LEFT, SDLK_KP_4, {75, 75, 115, 155}},   {SDLK_RIGHT, SDLK_KP_6, {77, 77, 116, 157}},
    {SDLK_HOME, SDLK_KP_7, {71, 71, 119, 151}},   {SDLK_END, SDLK_KP_1, {79, 79, 117, 159}},
    {SDLK_PAGEUP, SDLK_KP_9, {73, 73, 132, 153}}, {SDLK_PAGEDOWN, SDLK_KP_3, {81, 81, 118, 161}},
    {SDLK_INSERT, SDLK_KP_0, {82, 82, 146, 162}}, {SDLK_DELETE, SDLK_KP_PERIOD, {83, 83, 147, 163}},
};

// Fills `codes` and returns true when the press counts as an edit key; on false `codes` is left
// untouched and the caller goes on to the other cases.
bool edit_key_codes(SDL_Keycode sym, bool num_lock, Codes& codes) {
    for (const EditKey& k : kEditKeys) {
        // The grey keys match whatever Num Lock says; the keypad ones below only while it is off,
        // since with it on they type digits and the point.
        if (k.grey == sym) {
            codes = k.codes;
            return true;
        }
        if (!num_lock && k.keypad == sym) {
            codes = Codes{k.codes.plain, k.codes.shift, k.codes.ctrl, 0};
            return true;
        }
    }
    // The keypad's 5 gives nothing without Num Lock.
    if (!num_lock && sym == SDLK_KP_5) {
        // All codes 0 with a true result makes pick() answer Nothing. Returning false would let
        // the 5 reach the keypad test in map_key_down, which would announce a text.
        codes = Codes{};
        return true;
    }
    return false;
}

struct AltKey {
    SDL_Scancode scancode;
    std::uint8_t code;
};

// Alt with a key of the main block gives the key's scan code, which names
// its place on the keyboard whatever the layout: the letter rows Q-P 16-25,
// A-L 30-38, Z-M 44-50; the digit row 1-0 with minus and equals 120-131.
constexpr AltKey kAltKeys[] = {
    {SDL_SCANCODE_Q, 16},      {SDL_SCANCODE_W, 17},       {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},      {SDL_SCANCODE_T, 20},       {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},      {SDL_SCANCODE_I, 23},       {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},      {SDL_SCANCODE_A, 30},       {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},      {SDL_SCANCODE_F, 33},       {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},      {SDL_SCANCODE_J, 36},       {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},      {SDL_SCANCODE_Z, 44},       {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},      {SDL_SCANCODE_V, 47},       {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},      {SDL_SCANCODE_M, 50},       {SDL_SCANCODE_1, 120},
    {SDL_SCANCODE_2, 121},     {SDL_SCANCODE_3, 122},      {SDL_SCANCODE_4, 123},
    {SDL_SCANCODE_5, 124},     {SDL_SCANCODE_6, 125},      {SDL_SCANCODE_7, 126},
    {SDL_SCANCODE_8, 127},     {SDL_SCANCODE_9, 128},      {SDL_SCANCODE_0, 129},
    {SDL_SCANCODE_MINUS, 130}, {SDL_SCANCODE_EQUALS, 131},
};

// Returns 0 for a key outside the table; no entry has that code, so it can stand for "none".
std::uint8_t alt_scan_code(SDL_Scancode sc) {
    for (const AltKey& k : kAltKeys) {
        if (k.scancode == sc)
            return k.code;
    }
    return 0;
}

// The control characters that Ctrl gives with keys other than the letters.
int ctrl_character(SDL_Keycode sym) {
    // SDL's letter keycodes are the lower-case characters whether or not Shift is held, so a-z
    // give 1-26: Ctrl+C is 'c' - 'a' + 1 = 3.
    if (sym >= SDLK_a && sym <= SDLK_z)
        return static_cast<int>(sym - SDLK_a + 1);
    switch (sym) {
        case SDLK_LEFTBRACKET:
            return 27;
        case SDLK_BACKSLASH:
            return 28;
        case SDLK_RIGHTBRACKET:
            return 29;
        case SDLK_6:
            return 30;
        case SDLK_MINUS:
            return 31;
        case SDLK_SPACE:
            return 32;
        default:
            // Negative, so that it cannot be mistaken for a character; the caller turns it into
            // Nothing.
            return -1;
    }
}

// Unicode of the upper half (128-255) of the PC's character set where a key
// can type it; 0 for the line-drawing and block characters.
constexpr std::uint16_t kUpperHalf[128] = {
    // 128-175: accented letters, currency and signs
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 176-223: line drawing and blocks
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 224-255: Greek letters and mathematical signs
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Returns the character's code in the PC's set, or -1 when it has none. ASCII codes stay as they
// are; the others are searched for in kUpperHalf, where the index plus 128 is the code.
int pc_character(std::uint32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F)
        return static_cast<int>(code_point);
    // Rejects the control characters and 0x7F. It also keeps code point 0 from the search below,
    // where it would match the zeros of the line-drawing range.
    if (code_point < 0x80)
        return -1;
    for (int i = 0; i < 128; ++i) {
        if (kUpperHalf[i] == code_point)
            return 128 + i;
    }
    return -1;
}

}  // namespace

KeyMapping map_key_down(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    // Right Alt is AltGr on many layouts: it types characters.
    const bool alt = (mod & KMOD_LALT) != 0;
    // Either Alt key counts here, for Alt+Enter and for the Ctrl+Alt test, while `alt` above is
    // the left one alone.
    const bool any_alt = (mod & KMOD_ALT) != 0;
    const bool num_lock = (mod & KMOD_NUM) != 0;

    // Must come before the switch, which would return Enter as character 13 or 10.
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && any_alt)
        return {KeyAction::ToggleFullScreen, {}};
    // Ctrl+Break, and Pause, give nothing.
    if (sym == SDLK_PAUSE || sym == SDLK_CANCEL)
        return kNothing;

    switch (sym) {
        case SDLK_ESCAPE:
            return key(27);
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return key(ctrl ? 10 : 13);
        case SDLK_BACKSPACE:
            // Left Alt is tested first, so Alt+Ctrl+Backspace gives scan code 14 and not 127.
            return alt ? scan(14) : key(ctrl ? 127 : 8);
        case SDLK_TAB:
            return shift ? scan(15) : key(9);
        default:
            break;
    }
    // SDL numbers F1 to F10 consecutively, so the distance from F1 is enough: F3 has n = 2 and
    // gives 61, 86, 96 or 106.
    if (sym >= SDLK_F1 && sym <= SDLK_F10) {
        // F1-F10 59-68; with Shift 84-93, with Ctrl 94-103, with Alt 104-113.
        const auto n = static_cast<std::uint8_t>(sym - SDLK_F1);
        return pick(Codes{static_cast<std::uint8_t>(59 + n), static_cast<std::uint8_t>(84 + n),
                          static_cast<std::uint8_t>(94 + n), static_cast<std::uint8_t>(104 + n)},
                    shift, ctrl, alt);
    }
    if (sym == SDLK_F11)
        return pick(Codes{133, 135, 137, 139}, shift, ctrl, alt);
    if (sym == SDLK_F12)
        return pick(Codes{134, 136, 138, 140}, shift, ctrl, alt);
    Codes codes{};
    // Has to precede the keypad test below: the same keypad keycodes lie in that range and count
    // as characters once Num Lock is on.
    if (edit_key_codes(sym, num_lock, codes))
        return pick(codes, shift && !num_lock, ctrl, alt);

    const bool keypad_character = sym >= SDLK_KP_DIVIDE && sym <= SDLK_KP_PERIOD;
    // SDL sets bit 0x40000000 in the keycodes of keys without a character, such as the arrows or
    // Shift itself, so anything from 0x80 up to that bit is a character of the layout. The
    // keypad's keycodes carry the bit too and need their own range.
    const bool printable =
        (sym >= 0x20 && sym < 0x7F) || (sym >= 0x80 && sym < 0x40000000) || keypad_character;
    // Comes before the Ctrl and Alt cases, which would otherwise swallow characters typed with
    // AltGr.
    if (ctrl && any_alt)
        return printable ? kText : kNothing;  // AltGr as some systems send it
    if (ctrl) {
        const int c = ctrl_character(sym);
        return c < 0 ? kNothing : key(static_cast<std::uint8_t>(c));
    }
    if (alt) {
        // Looked up by scancode, not by `sym`, so the result depends on the key's place and not on
        // the layout.
        const std::uint8_t code = alt_scan_code(scancode);
        return code == 0 ? kNothing : scan(code);
    }
    return printable ? kText : kNothing;
}

// `utf8` must end in a zero byte. Characters beyond `capacity` are dropped, and nothing is written
// past `out[capacity - 1]`.
std::size_t map_text_input(const char* utf8, KeyText* out, std::size_t capacity) {
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0 && n < capacity) {
        std::uint32_t cp = 0;
        int follow = 0;
        if (*p < 0x80) {
            cp = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1Fu;
            follow = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0Fu;
            follow = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07u;
            follow = 3;
        } else {
            // A continuation byte without a start, or a byte of 0xF8 and above, begins no
            // sequence; it is skipped alone.
            ++p;
            continue;
        }
        ++p;
        bool whole = true;
        for (int i = 0; i < follow; ++i) {
            // The closing zero fails this test too, so a sequence cut short at the end never reads
            // beyond the text. The byte that broke the sequence is not consumed; the outer loop
            // takes it as a new start.
            if ((*p & 0xC0) != 0x80) {
                whole = false;
                break;
            }
            // Each following byte adds six bits: 0xC3 0xA9 starts with 3, becomes 3 * 64 + 0x29 =
            // 0xE9, and pc_character() gives 130 for it.
            cp = (cp << 6) | (*p & 0x3Fu);
            ++p;
        }
        if (!whole)
            continue;
        const int c = pc_character(cp);
        if (c >= 0)
            out[n++] = KeyText::character(static_cast<char>(c));
    }
    return n;
}

}  // namespace tavrin::sdl

// The program's entry: help screen, palette, optional preview, start prompt,
// the first picture, and then the main loop.
#pragma once

#include <string_view>

namespace tavrin {

[[noreturn]] void start_up();

// Whether the normalised command-line text asks for the palette preview.
bool wants_preview(std::string_view command_text);

}  // namespace tavrin

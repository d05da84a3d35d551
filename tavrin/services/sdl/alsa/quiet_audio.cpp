/*
 * Installs an ALSA error handler that ignores its arguments, so the library's messages are dropped
 * unprinted.
 */
#include "tavrin/services/sdl/alsa/quiet_audio.h"

#include <alsa/asoundlib.h>

namespace tavrin::sdl {
namespace {

extern "C" void drop_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_sound_library() {
    snd_lib_error_set_handler(drop_message);
}

}  // namespace tavrin::sdl

// The sound library's own error messages: on a host without a sound device
// it prints a dozen lines on standard error while SDL looks for one. The
// back end goes on without sound then, and says nothing.
#pragma once

namespace tavrin::sdl {

// Drops the sound library's messages; call before the audio subsystem starts.
void silence_sound_library();

}  // namespace tavrin::sdl

// The SDL2 back end of tavrin's services: a window for the 320x200 picture,
// keyboard events, the tones as square waves on the audio device, the
// monotonic clock and the terminal the program was started from.
//
// install() makes it the back end; call it before start_up(). What it does:
// - The command line is argv[1..], joined with single blanks.
// - The start-up mode is the terminal. set_screen_mode(13) opens the window
//   (title "tavrin", 1280x960 when the screen has room for it, else the
//   largest of 960x720 and 640x480 that fits, resizable with the 4:3 shape
//   kept by black bars); without a display it reports "Illegal function
//   call". Going back to the start-up mode closes the window.
// - One read_key poll costs detail::kPollQuantumNs (50 us) of wall time,
//   slept off in pieces of about 2 ms on the event queue; the picture is
//   presented from the polls and the waits at the display's refresh rate,
//   and only when it changed. Alt+Enter switches full screen on and off.
// - Tones play through the default audio device as a 48000 Hz, signed
//   16-bit, mono stream of square waves at about a fifth of full scale;
//   SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILE captures it as raw
//   little-endian samples. The stream runs about 43 ms behind the clock,
//   so each tone keeps its exact length in samples and back-to-back tones
//   stay back to back; the end sequence silences them at once. No audio
//   device, no sound and no error.
// - Closing the window, SIGINT (Ctrl+C), SIGTERM and SIGHUP end the program
//   through end_program's end sequence, exit status 0: the request is noted
//   at once and acted on at the next keyboard poll, key wait or tone wait,
//   so that the end sequence never runs half-way through a drawing.
#pragma once

namespace tavrin::sdl {

void install(int argc, char** argv);

}  // namespace tavrin::sdl

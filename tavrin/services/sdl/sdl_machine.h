// The SDL2 back end of tavrin's services: a window for the 320x200 picture,
// keyboard events, the tones as square waves on the audio device, the
// monotonic clock and the terminal the program was started from.
//
// make_machine() makes it; main() hands it to the services with
// detail::install_machine before start_up(). What it does:
// - The command line is argv[1..], joined with single blanks.
// - The start-up mode is the terminal. set_screen_mode(13) opens the window
//   (title "tavrin", the largest whole multiple of 320x240 within 90 % of
//   the desktop's usable area, centred on it but never partly off the
//   screen, resizable with the 4:3 shape kept by black bars); without a display it reports "Illegal
//   function call", and nothing else is printed. Going back to the start-up mode closes the window.
// - One read_key poll costs detail::kPollQuantumNs (50 us) of wall time on
//   average. The polls run ahead of the clock and sleep until the next
//   present of a changed picture (at the display's refresh rate), or every
//   20 ms when the picture stays the same, and look at the events after each
//   sleep (see PollPacer); events arriving from the X server end a sleep
//   early. Alt+Enter switches full screen on and off; without a window
//   manager to carry it out the window keeps its size, the picture is drawn
//   for the size the X server gives the window, and the second Alt+Enter
//   asks for the windowed size again.
// - Tones play through the default audio device, opened once the window is
//   open (or at the first tone), as a 48000 Hz, signed 16-bit, mono stream
//   of square waves at about a fifth of full scale; SDL_AUDIODRIVER=disk with
//   SDL_DISKAUDIOFILE captures it as raw little-endian samples. The stream
//   runs about 43 ms behind the clock, so each tone keeps its exact length in
//   samples and back-to-back tones stay back to back; the end sequence
//   silences them at once. No audio device, no sound and no message. The
//   device is opened on a thread of its own; when it is not open within
//   half a second the program goes on silent, and takes the device at the
//   next tone should it open later.
// - Closing the window, SIGINT (Ctrl+C), SIGTERM and SIGHUP are reported to
//   the services as a request to end, which run end_program's end sequence,
//   exit status 0: the request is noted at once and reported at the next
//   keyboard poll, key wait or tone wait, so that the end sequence never runs
//   half-way through a drawing. When that end cannot complete within 2 s
//   (a display or sound server that accepts but never answers), the process
//   ends all the same, with the same status (posix::catch_stop_signals).
// - When the X server goes away, the process ends at once with one line on
//   standard error and status 1 (see end_on_lost_display).
// - When the window cannot be drawn (no surface for the display's depth, no
//   memory for the picture), the process ends with "tavrin: cannot draw the
//   window" on standard error and status 1.
#pragma once

#include <memory>

#include "tavrin/services/machine.h"

namespace tavrin::sdl {

std::unique_ptr<detail::Machine> make_machine(int argc, char** argv);

}  // namespace tavrin::sdl

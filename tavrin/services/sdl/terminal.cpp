/*
 * Waits for a single raw key on standard input and turns stop signals into a flag. The handler
 * that catch_stop_signals installs sets g_stop; the sleeps and the key loop test it, so a stop
 * request cuts both short. Nothing clears it again.
 */
#include "tavrin/services/sdl/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

namespace tavrin::sdl::terminal {
namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void note_stop(int) {
    g_stop = 1;
}

void sleep_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000};
    // nanosleep writes the time left into t, so after another signal the pause resumes instead of
    // starting over.
    while (nanosleep(&t, &t) != 0 && !g_stop) {
    }
}

}  // namespace

bool both_terminals() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

void wait_for_key() {
    // Long enough that a key still held from before is not taken as the answer.
    sleep_ms(300);
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
    termios raw = saved;
    // With ISIG off, Ctrl+C counts as the key and raises no SIGINT.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    unsigned char c = 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (!g_stop) {
        // A signal landing between the test of g_stop and this call is noticed within 200 ms.
        const int ready = poll(&p, 1, 200);
        if (ready > 0) {
            if (read(STDIN_FILENO, &c, 1) != 0) {
                // The rest of a key's escape sequence is not left to the shell.
                sleep_ms(30);
                tcflush(STDIN_FILENO, TCIFLUSH);
            }
            break;
        }
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool stop_requested() {
    return g_stop != 0;
}

}  // namespace tavrin::sdl::terminal

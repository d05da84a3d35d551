#include "tavrin/services/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <iterator>

namespace tavrin::posix {
namespace {

volatile std::sig_atomic_t g_stop = 0;
// Posted by the first stop signal; the watch waits on it.
sem_t g_stop_noted;
bool g_watching = false;

// The terminal's settings from before the raw mode, while it is on.
termios g_saved{};
volatile std::sig_atomic_t g_raw = 0;

extern "C" void note_stop(int) {
    if (g_stop == 0 && g_watching)
        sem_post(&g_stop_noted);
    g_stop = 1;
}

extern "C" void* watch_the_end(void*) {
    while (sem_wait(&g_stop_noted) != 0) {
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(kStopGraceNs / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(kStopGraceNs % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_nsec -= 1'000'000'000;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
    restore_terminal();
    _exit(kStopStatus);
}

// The watch runs on a thread of its own that takes no signal, so that the
// stop signals still reach the program's thread.
void start_the_watch() {
    if (g_watching || sem_init(&g_stop_noted, 0, 0) != 0)
        return;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread{};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    g_watching = pthread_create(&thread, &attributes, watch_the_end, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The signals besides the stop signals whose default action ends the
// process. During the raw mode they put the terminal back first and then
// take their default action.
constexpr int kEndingSignals[] = {SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
                                  SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                  SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

extern "C" void restore_and_end(int signal_number) {
    restore_terminal();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

// The handlers of the ending signals for the time of the raw mode; a signal
// that was ignored stays ignored.
class EndingSignalsRestoreTerminal {
  public:
    EndingSignalsRestoreTerminal() {
        for (const int number : kEndingSignals)
            take(number);
        for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
            take(number);
    }
    ~EndingSignalsRestoreTerminal() {
        for (int i = 0; i < used_; ++i)
            sigaction(saved_[i].number, &saved_[i].action, nullptr);
    }
    EndingSignalsRestoreTerminal(const EndingSignalsRestoreTerminal&) = delete;
    EndingSignalsRestoreTerminal& operator=(const EndingSignalsRestoreTerminal&) = delete;

  private:
    void take(int number) {
        if (used_ == kCount)
            return;
        Saved& saved = saved_[used_];
        if (sigaction(number, nullptr, &saved.action) != 0 || saved.action.sa_handler == SIG_IGN) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = restore_and_end;
        sigemptyset(&action.sa_mask);
        saved.number = number;
        sigaction(number, &action, nullptr);
        ++used_;
    }

    static constexpr int kCount = 64;
    struct Saved {
        int number = 0;
        struct sigaction action {};
    };
    Saved saved_[kCount]{};
    int used_ = 0;
};

void sleep_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000};
    while (nanosleep(&t, &t) != 0 && !g_stop) {
    }
}

}  // namespace

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: `fd` itself, as those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool both_terminals() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

void restore_terminal() {
    if (g_raw != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_raw = 0;
    }
}

void wait_for_key() {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        sleep_ms(300);
        return;
    }
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    const EndingSignalsRestoreTerminal handlers;
    g_saved = saved;
    g_raw = 1;
    // Echo goes off before the pause, so that a key typed during it is not
    // shown; Ctrl+C still interrupts it. The pause is long enough that a key
    // still held from before is not taken as the answer.
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    sleep_ms(300);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    unsigned char c = 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (!g_stop) {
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
    restore_terminal();
}

void ignore_broken_pipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void catch_stop_signals() {
    start_the_watch();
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

}  // namespace tavrin::posix

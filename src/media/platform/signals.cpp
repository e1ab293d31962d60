// Ending the run from outside: the library's own handlers of SIGINT and
// SIGTERM shut it down inside the signal, wherever the main thread stood,
// and sometimes abort; here a signal or the close button only raises a flag
// that the main loop looks at between passes.
#include "media/platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <allegro.h>

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
bool started_ignored[3];

// Written by the handlers and the library's event thread, read by the loop.
std::atomic<int> pending_signal{0};
std::atomic<int> close_pressed{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flags are set inside signal handlers");

void stop_set(sigset_t *set)
{
    sigemptyset(set);
    for (int sig : stop_signals)
        sigaddset(set, sig);
}

void set_default_action(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void on_stop_signal(int sig)
{
    int none = 0;
    if (pending_signal.compare_exchange_strong(none, sig))
        return;
    // Asked again while the first request is being served, or while a script
    // keeps the loop from reaching it: the process ends now. The signal is
    // blocked during its handler, so it takes effect as the handler returns.
    set_default_action(sig);
    raise(sig);
}

// Runs on the library's event thread.
void on_close_button()
{
    close_pressed.store(1);
}

} // namespace

void guard_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: fd itself, as the ones below it are open.
        int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd != fd && null_fd >= 0)
            close(null_fd);
    }
}

void hold_stop_signals()
{
    for (int i = 0; i < 3; i++) {
        struct sigaction old {};
        sigaction(stop_signals[i], nullptr, &old);
        // A background job starts with SIGINT ignored, a program under nohup
        // with SIGHUP: they must stay so.
        started_ignored[i] = old.sa_handler == SIG_IGN;
    }
    sigset_t set;
    stop_set(&set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void take_stop_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    stop_set(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < 3; i++)
        sigaction(stop_signals[i], started_ignored[i] ? &ignore : &sa, nullptr);
    sigset_t set;
    stop_set(&set);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    set_close_button_callback(on_close_button);
}

int stop_signal()
{
    return pending_signal.load();
}

int close_button_pressed()
{
    return close_pressed.load();
}

int stop_requested()
{
    return stop_signal() || close_button_pressed();
}

void end_by_signal(int sig)
{
    // The default action skips the C library's exit: what is buffered for
    // standard output goes out first.
    fflush(nullptr);
    set_default_action(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Only if the default action did not end the process.
    _exit(128 + sig);
}

void wait_for_enter()
{
    fflush(stdout);
    // Polled in short waits, so that a stop request ends the wait as well.
    while (!stop_requested()) {
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&in, 1, 50);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            // Readable, at its end or not open: getchar does not block.
            (void)getchar();
            return;
        }
    }
}

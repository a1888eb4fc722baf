// The way out on POSIX: the ending signals.
#include "way_out/way_out.h"

#include "way_out/duties.h"

#include <csignal>
#include <pthread.h>

namespace asciiconv::way_out {

namespace {

// The signals whose default action ends the program, each with its undos
// first: the operator's and the system's requests to end, a screen or
// output pipe that nobody reads any more (a program that would rather go
// on ignores SIGPIPE itself), and a size or time limit reached.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU};

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ENDING_SIGNALS)
        sigaddset(&set, signal_number);
    return set;
}

// Undoes, then delivers the signal again with its default action, at once.
// Every other signal waits meanwhile (the handler's mask is full), so no
// stop can come between the undos.
void end_by_signal(int signal_number)
{
    run_undos();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
}

// The mask before the outermost hold, and how deep the holding goes.
sigset_t mask_before_hold;
int hold_depth = 0;

}  // namespace

// No SA_RESTART: a key read that a signal interrupts comes back with EINTR
// and is taken up again, as after the terminal's own stop.
void put_handlers_in()
{
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction action {};
        if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action.sa_handler = end_by_signal;
        sigfillset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal_number, &action, nullptr);
    }
}

void hold()
{
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    if (hold_depth++ == 0)
        mask_before_hold = before;
}

void release()
{
    if (--hold_depth == 0)
        pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

// Only one whose handler is ours: an ignored signal is never pending.
bool ending_waits()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction action {};
        if (sigismember(&pending, signal_number) == 1 && sigaction(signal_number, nullptr, &action) == 0 &&
            action.sa_handler != SIG_IGN)
            return true;
    }
    return false;
}

void keep_ending_signals_off_this_thread()
{
    sigset_t ending = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

}  // namespace asciiconv::way_out

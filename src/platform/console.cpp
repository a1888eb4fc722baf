#include "platform/console.h"

#include "platform/descriptors.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace asciiconv::platform {

namespace {

// Both settings are filled before the signal handlers go in and never change
// afterwards; the handlers only read them.
struct termios saved_settings;
struct termios key_settings;
volatile sig_atomic_t settings_saved = 0;

// The signals that end the program by their default action; the terminal is
// given back on the way. Besides the operator's and the system's requests to
// end, a screen pipe closed under us and a size or time limit reached.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU};

// Also from the background: there tcsetattr would stop us with SIGTTOU,
// unless that is blocked.
void restore_terminal()
{
    if (!settings_saved)
        return;
    sigset_t no_ttou, before;
    sigemptyset(&no_ttou);
    sigaddset(&no_ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &no_ttou, &before);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Takes the terminal back after a stop, unless we were continued in the
// background, where the next read stops us again until we are in front.
void retake_terminal()
{
    if (settings_saved && tcgetpgrp(STDIN_FILENO) == getpgrp())
        tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
}

void set_disposition(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an interrupted key read comes back with EINTR and is retried.
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

// Delivers the signal again with its default action, at once.
void take_default_action(int signal_number)
{
    set_disposition(signal_number, SIG_DFL);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
}

// Output data is buffered only while a conversion runs, and then the buffer
// may be half updated: nothing is flushed from here. Every byte already
// written out stays in the file, which is a true prefix of the full result.
void end_by_signal(int signal_number)
{
    restore_terminal();
    take_default_action(signal_number);
}

void stop_by_signal(int signal_number)
{
    int saved_errno = errno;
    restore_terminal();
    take_default_action(signal_number);  // stops here until continued
    set_disposition(signal_number, stop_by_signal);
    retake_terminal();
    errno = saved_errno;
}

void continued(int)
{
    int saved_errno = errno;
    retake_terminal();
    errno = saved_errno;
}

// A signal that was ignored when we started (as under nohup) stays ignored.
void catch_unless_ignored(int signal_number, void (*handler)(int))
{
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        return;
    set_disposition(signal_number, handler);
}

void install_signal_handlers()
{
    for (int signal_number : ENDING_SIGNALS)
        catch_unless_ignored(signal_number, end_by_signal);
    catch_unless_ignored(SIGTSTP, stop_by_signal);
    set_disposition(SIGCONT, continued);
}

void enter_key_mode()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return;
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C works
    key_settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
    // The handlers go in first, so that no signal finds the terminal changed
    // and nobody there to give it back.
    settings_saved = 1;
    static bool backstop = (std::atexit(restore_terminal), true);
    (void)backstop;
    install_signal_handlers();
    tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
}

// Standard input as key bytes, one read at a time, so that nothing typed
// ahead is taken before it is asked for.
class StandardInputBytes final : public KeyBytes {
public:
    int read_byte() override
    {
        if (ended_)
            return KEY_END;
        for (;;) {
            unsigned char byte;
            ssize_t n = ::read(STDIN_FILENO, &byte, 1);
            if (n == 1)
                return byte;
            if (n < 0 && errno == EINTR)
                continue;
            ended_ = true;  // end of input, a read error or a hung-up terminal
            return KEY_END;
        }
    }

    bool byte_follows_within(int milliseconds) override
    {
        if (ended_)
            return true;
        for (;;) {
            pollfd ready{STDIN_FILENO, POLLIN, 0};
            int n = poll(&ready, 1, milliseconds);
            if (n >= 0)
                return n > 0;
            if (errno != EINTR)
                return true;  // let the read find out what is wrong
        }
    }

private:
    bool ended_ = false;
};

StandardInputBytes standard_input;
KeyReader keys(standard_input);

}  // namespace

ConsoleSession::ConsoleSession() { enter_key_mode(); }

ConsoleSession::~ConsoleSession()
{
    restore_terminal();
    settings_saved = 0;
}

void clear_screen()
{
    if (isatty(STDOUT_FILENO))
        write_text("\x1b[H\x1b[2J");
}

// A screen that cannot be written to has nobody left to tell.
void write_text(std::string_view text) { write_fully(STDOUT_FILENO, text.data(), text.size()); }

int read_key() { return keys.read_key(); }

int read_key_echo()
{
    int key = read_key();
    if (key != KEY_END) {
        char shown = key == KEY_ENTER ? '\r' : static_cast<char>(key);
        write_fully(STDOUT_FILENO, &shown, 1);
    }
    return key;
}

int character_columns(char32_t code_point)
{
    int columns = wcwidth(static_cast<wchar_t>(code_point));
    return columns < 0 ? 1 : columns;
}

}  // namespace asciiconv::platform

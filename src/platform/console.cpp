#include "platform/console.h"

#include "platform/descriptors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace asciiconv::platform {

namespace {

constexpr unsigned char ESCAPE = 0x1b;
// A lone Escape is a key of its own; the rest of a sequence follows within this.
constexpr int ESCAPE_FOLLOW_UP_MS = 50;

// Both settings are filled before the signal handlers go in and never change
// afterwards; the handlers only read them.
struct termios saved_settings;
struct termios key_settings;
volatile sig_atomic_t settings_saved = 0;

bool keys_ended = false;
int pushed_back = -1;  // a byte read after an Escape that starts the next key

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

int read_byte()
{
    if (pushed_back >= 0) {
        int byte = pushed_back;
        pushed_back = -1;
        return byte;
    }
    if (keys_ended)
        return KEY_END;
    for (;;) {
        unsigned char byte;
        ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && errno == EINTR)
            continue;
        keys_ended = true;  // end of input, a read error or a hung-up terminal
        return KEY_END;
    }
}

// True when a byte is there to read (or the input has ended) within the time.
bool byte_follows_within(int milliseconds)
{
    if (pushed_back >= 0 || keys_ended)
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

bool is_final_byte(int byte) { return byte >= 0x40 && byte <= 0x7e; }

// Reads the rest of a control sequence after ESC "[": parameter and
// intermediate bytes up to the final byte. A byte that cannot belong to it
// ends it and is kept as the next key.
void skip_control_sequence()
{
    for (;;) {
        int byte = read_byte();
        if (byte == KEY_END || is_final_byte(byte))
            return;
        if (byte < 0x20 || byte > 0x3f) {
            pushed_back = byte;
            return;
        }
    }
}

// After ESC "O" comes one final byte; anything else is the next key.
void skip_single_shift()
{
    int byte = read_byte();
    if (byte != KEY_END && !is_final_byte(byte))
        pushed_back = byte;
}

// After an Escape: true when it began a key sequence, now read and dropped;
// false when it is a key of its own.
bool skipped_escape_sequence()
{
    if (!byte_follows_within(ESCAPE_FOLLOW_UP_MS))
        return false;
    int next = read_byte();
    if (next == '[') {
        skip_control_sequence();
        return true;
    }
    if (next == 'O') {
        skip_single_shift();
        return true;
    }
    if (next != KEY_END)
        pushed_back = next;
    return false;
}

// The next byte that is a key: sequences of function and cursor keys are dropped.
int read_key_byte()
{
    for (;;) {
        int byte = read_byte();
        if (byte != ESCAPE || !skipped_escape_sequence())
            return byte;
    }
}

int map_key(int byte)
{
    if (byte == '\n')
        return KEY_ENTER;
    if (byte == 127)
        return KEY_BACKSPACE;
    return byte;
}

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

int read_key()
{
    int byte = read_key_byte();
    return byte == KEY_END ? KEY_END : map_key(byte);
}

int read_key_echo()
{
    int key = read_key();
    if (key != KEY_END) {
        char shown = key == KEY_ENTER ? '\r' : static_cast<char>(key);
        write_fully(STDOUT_FILENO, &shown, 1);
    }
    return key;
}

}  // namespace asciiconv::platform

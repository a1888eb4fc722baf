#include "terminal/console.h"

#include "files/descriptors.h"
#include "terminal/progress.h"
#include "way_out/way_out.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace asciiconv::terminal {

namespace {

// Both settings are filled before the signal handlers go in and never change
// afterwards; the handlers and the way out only read them.
struct termios saved_settings;
struct termios key_settings;
volatile sig_atomic_t settings_saved = 0;

// Set when the program goes on after a stop, cleared once the screen has
// been written to again: until then the line being answered may not be on
// the screen.
volatile sig_atomic_t redraw_wanted = 0;

// The screen's last two lines as they were written, for the redraw after a
// stop: the line the cursor is on, and the line above it. A line longer
// than this is kept only up to it.
constexpr std::size_t LONGEST_LINE_KEPT = 4096;
std::string line_above;
std::string cursor_line;

void append_kept(std::string& line, std::string_view text)
{
    if (line.size() < LONGEST_LINE_KEPT)
        line.append(text.substr(0, LONGEST_LINE_KEPT - line.size()));
}

void note_written(std::string_view text)
{
    std::size_t last = text.rfind('\n');
    if (last == std::string_view::npos) {
        append_kept(cursor_line, text);
        return;
    }
    std::size_t before = last == 0 ? std::string_view::npos : text.rfind('\n', last - 1);
    if (before == std::string_view::npos) {
        line_above.swap(cursor_line);
        append_kept(line_above, text.substr(0, last));
    } else {
        line_above.clear();
        append_kept(line_above, text.substr(before + 1, last - before - 1));
    }
    cursor_line.clear();
    append_kept(cursor_line, text.substr(last + 1));
}

void write_to_screen(std::string_view text) { files::write_fully(STDOUT_FILENO, text.data(), text.size()); }

KeyEcho key_echo;

// Every text and every key shown goes on the screen through here.
void show_on_screen(std::string_view text)
{
    if (text.empty())
        return;
    redraw_wanted = 0;
    note_written(text);
    write_to_screen(text);
}

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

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

bool terminal_in_key_mode()
{
    struct termios now;
    return tcgetattr(STDIN_FILENO, &now) == 0 && now.c_lflag == key_settings.c_lflag &&
           now.c_iflag == key_settings.c_iflag;
}

// Takes the terminal back after a stop, unless we were continued in the
// background, where the next read stops us again until we are in front.
void retake_terminal()
{
    if (settings_saved && in_foreground())
        tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
}

void set_disposition(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an interrupted key read comes back with EINTR, redraws
    // the line if it has to, and is taken up again.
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

void stop_by_signal(int signal_number)
{
    int saved_errno = errno;
    hide_progress_line();
    restore_terminal();
    take_default_action(signal_number);  // stops here until continued
    set_disposition(signal_number, stop_by_signal);
    retake_terminal();
    redraw_wanted = settings_saved;
    errno = saved_errno;
}

// After a stop we did not see coming (SIGSTOP, or SIGTTIN from a read in the
// background): the terminal was someone else's in between. After Ctrl-Z too,
// this comes first. A status line that was shown is drawn again at once: a
// conversion reads no keys, so the redraw of the line being answered would
// come only after it.
void continued(int)
{
    int saved_errno = errno;
    if (settings_saved && in_foreground() && !terminal_in_key_mode()) {
        retake_terminal();
        redraw_wanted = 1;
        show_progress_line_again();
    }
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

// The ending signals give the terminal back on the way out; a stop gives
// it back until the program goes on.
void install_signal_handlers()
{
    way_out::take_duty(way_out::Duty::TERMINAL_SETTINGS, restore_terminal);
    catch_unless_ignored(SIGTSTP, stop_by_signal);
    set_disposition(SIGCONT, continued);
}

// Keys one at a time, shown by the program itself, with nothing of the
// input changed on the way: no flow control (Ctrl-S and Ctrl-Q are keys), no
// CR to LF, no stripped or checked bits, no break as a signal, no literal-next.
// ISIG stays, so Ctrl-C, Ctrl-\ and Ctrl-Z work; output processing stays.
void make_key_settings()
{
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    key_settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | INPCK | ISTRIP);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
}

void enter_key_mode()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return;
    make_key_settings();
    // The handlers go in first, so that no signal finds the terminal changed
    // and nobody there to give it back.
    settings_saved = 1;
    static bool backstop = (std::atexit(restore_terminal), true);
    (void)backstop;
    install_signal_handlers();
    tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
}

// No signal handler may see the settings as saved once they are given back,
// or it would put key mode back on a terminal we have left.
void leave_key_mode()
{
    way_out::Held held;
    restore_terminal();
    settings_saved = 0;
    way_out::drop_duty(way_out::Duty::TERMINAL_SETTINGS);
}

// The line being answered again, once we are in front after a stop: the line
// above it (the question, where the answer goes on a line of its own) and the
// line itself, so the operator sees what the next key adds to.
void redraw_if_continued()
{
    if (!redraw_wanted || !in_foreground())
        return;
    redraw_wanted = 0;
    if (!isatty(STDOUT_FILENO))
        return;
    std::string redraw = "\r\x1b[K";
    redraw += line_above;
    redraw += "\n";
    redraw += cursor_line;
    write_to_screen(redraw);
}

// Keys typed on a terminal end the line on a fresh line for whatever comes
// after the program.
void finish_last_line()
{
    if (!cursor_line.empty() && isatty(STDOUT_FILENO))
        write_text("\n");
}

// Waits until standard input, left non-blocking by whoever started us, has
// a byte or has ended.
void wait_for_input()
{
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    poll(&ready, 1, -1);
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
            redraw_if_continued();
            unsigned char byte;
            ssize_t n = ::read(STDIN_FILENO, &byte, 1);
            if (n == 1)
                return byte;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                wait_for_input();
                continue;
            }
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

ConsoleSession::ConsoleSession()
{
    // A screen pipe that nobody reads any more only loses the screen's text.
    signal(SIGPIPE, SIG_IGN);
    std::setlocale(LC_CTYPE, "");  // for the widths of the characters typed
    enter_key_mode();
}

ConsoleSession::~ConsoleSession()
{
    show_on_screen(key_echo.release());
    finish_last_line();
    leave_key_mode();
}

void clear_screen()
{
    if (isatty(STDOUT_FILENO))
        write_text("\x1b[H\x1b[2J");
}

// A screen that cannot be written to has nobody left to tell. Bytes of a
// character that a text comes before the end of are shown first, alone.
void write_text(std::string_view text)
{
    show_on_screen(key_echo.release());
    show_on_screen(text);
}

void set_line_being_answered(std::string_view text)
{
    cursor_line.clear();
    append_kept(cursor_line, text);
}

int read_key() { return keys.read_key(); }

void show_key(int key) { show_on_screen(key_echo.echo(key)); }

int read_key_echo()
{
    int key = read_key();
    if (key != KEY_END)
        show_key(key);
    return key;
}

void discard_keys_typed_ahead()
{
    if (!settings_saved)
        return;
    tcflush(STDIN_FILENO, TCIFLUSH);
    keys.forget_held_byte();
}

int character_columns(char32_t code_point)
{
    int columns = wcwidth(static_cast<wchar_t>(code_point));
    return columns < 0 ? 1 : columns;
}

}  // namespace asciiconv::terminal

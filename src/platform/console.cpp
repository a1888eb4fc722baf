#include "platform/console.h"

#include <cerrno>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace asciiconv::platform {

namespace {

struct termios saved_settings;
bool settings_saved = false;
bool keys_ended = false;

void restore_terminal()
{
    if (settings_saved)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

void enter_key_mode()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return;
    struct termios keys = saved_settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C works
    keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) {
        static bool backstop = (std::atexit(restore_terminal), true);
        (void)backstop;
        settings_saved = true;
    }
}

void write_all(int fd, const char* bytes, std::size_t n)
{
    while (n > 0) {
        ssize_t written = ::write(fd, bytes, n);
        if (written > 0) {
            bytes += written;
            n -= static_cast<std::size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            return;  // nowhere left to show it
        }
    }
}

int read_byte()
{
    if (keys_ended)
        return KEY_END;
    for (;;) {
        unsigned char byte;
        ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && errno == EINTR)
            continue;
        keys_ended = true;
        return KEY_END;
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
    settings_saved = false;
}

void clear_screen()
{
    if (isatty(STDOUT_FILENO))
        write_text("\x1b[H\x1b[2J");
}

void write_text(std::string_view text) { write_all(STDOUT_FILENO, text.data(), text.size()); }

int read_key()
{
    int byte = read_byte();
    return byte == KEY_END ? KEY_END : map_key(byte);
}

int read_key_echo()
{
    int key = read_key();
    if (key != KEY_END) {
        char shown = key == KEY_ENTER ? '\r' : static_cast<char>(key);
        write_all(STDOUT_FILENO, &shown, 1);
    }
    return key;
}

}  // namespace asciiconv::platform

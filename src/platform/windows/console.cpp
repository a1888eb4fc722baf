#include "platform/console.h"

#include "platform/descriptors.h"

#include <cstdlib>
#include <io.h>
#include <string>
#include <windows.h>

namespace asciiconv::platform {

namespace {

// The console's own settings, saved before they are changed and given back
// on every way out: the end of the program, atexit, and Ctrl-C, Ctrl-Break,
// a closed window, a logoff or a shutdown through the control handler. The
// handler runs on a thread of its own; it only reads what is saved here.
struct SavedConsole {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT output_code_page = 0;
    bool input_changed = false;
    bool output_changed = false;
};

SavedConsole saved;
volatile LONG settings_saved = 0;

bool keys_from_console = false;
bool screen_is_console = false;
bool screen_takes_sequences = false;  // virtual terminal processing is on

void restore_console()
{
    if (!settings_saved)
        return;
    if (saved.input_changed)
        SetConsoleMode(saved.input, saved.input_mode);
    if (saved.output_changed) {
        SetConsoleMode(saved.output, saved.output_mode);
        SetConsoleOutputCP(saved.output_code_page);
    }
}

// Gives the console back, then lets the default handler end the program.
BOOL WINAPI on_console_event(DWORD)
{
    restore_console();
    return FALSE;
}

// Keys one at a time, with no echo of the console's own. Ctrl-C stays a
// signal to the program, as processed input.
void take_console_input()
{
    DWORD mode = saved.input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    saved.input_changed = SetConsoleMode(saved.input, mode | ENABLE_PROCESSED_INPUT) != 0;
    keys_from_console = saved.input_changed;
}

// The screen takes UTF-8, so names show as they are typed, and the clearing
// sequence where the console understands it.
void take_console_output()
{
    saved.output_changed = true;
    SetConsoleOutputCP(CP_UTF8);
    screen_takes_sequences = SetConsoleMode(saved.output, saved.output_mode | ENABLE_PROCESSED_OUTPUT |
                                                              ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    screen_is_console = true;
}

void enter_key_mode()
{
    saved.input = GetStdHandle(STD_INPUT_HANDLE);
    saved.output = GetStdHandle(STD_OUTPUT_HANDLE);
    bool input_is_console = GetConsoleMode(saved.input, &saved.input_mode) != 0;
    bool output_is_console = GetConsoleMode(saved.output, &saved.output_mode) != 0;
    if (!input_is_console && !output_is_console)
        return;
    saved.output_code_page = GetConsoleOutputCP();
    // The handlers go in first, so that nothing finds the console changed
    // and nobody there to give it back.
    settings_saved = 1;
    static bool backstop = (std::atexit(restore_console), true);
    (void)backstop;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    if (input_is_console)
        take_console_input();
    if (output_is_console)
        take_console_output();
}

bool keys_ended = false;

// UTF-8 bytes of the characters read from the console and not yet handed out.
std::string pending;
std::size_t pending_at = 0;
wchar_t high_surrogate = 0;

void append_utf8(char32_t c)
{
    if (c < 0x80) {
        pending += static_cast<char>(c);
    } else if (c < 0x800) {
        pending += static_cast<char>(0xc0 | (c >> 6));
        pending += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        pending += static_cast<char>(0xe0 | (c >> 12));
        pending += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        pending += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        pending += static_cast<char>(0xf0 | (c >> 18));
        pending += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        pending += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        pending += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// One UTF-16 unit of a key: a character of its own, or half of one.
void append_unit(wchar_t unit)
{
    if (unit >= 0xd800 && unit < 0xdc00) {
        high_surrogate = unit;
        return;
    }
    if (unit >= 0xdc00 && unit < 0xe000) {
        if (high_surrogate != 0)
            append_utf8(0x10000 + ((static_cast<char32_t>(high_surrogate) - 0xd800) << 10) + (unit - 0xdc00));
        high_surrogate = 0;
        return;
    }
    high_surrogate = 0;
    append_utf8(unit);
}

// The character a console event types, or 0. Cursor and function keys,
// and the shift keys alone, type none. The console gives Escape no
// character of its own; it is the key 27. A character made on the keypad
// with Alt held comes when Alt is let go.
wchar_t character_of(const KEY_EVENT_RECORD& key)
{
    wchar_t c = key.uChar.UnicodeChar;
    if (key.bKeyDown)
        return c != 0 ? c : key.wVirtualKeyCode == VK_ESCAPE ? L'\x1b' : 0;
    return key.wVirtualKeyCode == VK_MENU ? c : 0;
}

// Waits for the next console event that types a character and turns it into
// UTF-8 bytes. False when the console can no longer be read.
bool read_console_character()
{
    for (;;) {
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(saved.input, &record, 1, &n))
            return false;
        if (n != 1 || record.EventType != KEY_EVENT)
            continue;
        wchar_t c = character_of(record.Event.KeyEvent);
        if (c == 0)
            continue;
        for (WORD i = 0; i < record.Event.KeyEvent.wRepeatCount; ++i)
            append_unit(c);
        if (pending_at < pending.size())
            return true;
    }
}

int read_console_byte()
{
    if (pending_at == pending.size()) {
        pending.clear();
        pending_at = 0;
        if (!read_console_character())
            return KEY_END;
    }
    return static_cast<unsigned char>(pending[pending_at++]);
}

int read_stream_byte()
{
    unsigned char byte;
    return ::_read(0, &byte, 1) == 1 ? byte : KEY_END;  // the end, or a read error
}

int read_byte()
{
    if (keys_ended)
        return KEY_END;
    int byte = keys_from_console ? read_console_byte() : read_stream_byte();
    if (byte == KEY_END)
        keys_ended = true;
    return byte;
}

int map_key(int byte)
{
    if (byte == '\n')
        return KEY_ENTER;
    if (byte == 127)
        return KEY_BACKSPACE;
    return byte;
}

// The console takes a character only whole: the bytes of one typed
// character are echoed together.
std::string echo_held;

std::size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xf0 && lead < 0xf8)
        return 4;
    if (lead >= 0xe0)
        return 3;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

void echo_byte(char byte)
{
    if (!screen_is_console) {
        write_fully(1, &byte, 1);
        return;
    }
    bool continues = (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
    if (!echo_held.empty() && !continues)
        echo_held.clear();  // the rest never came: nothing whole to show
    echo_held += byte;
    if (echo_held.size() >= utf8_length(static_cast<unsigned char>(echo_held[0]))) {
        write_fully(1, echo_held.data(), echo_held.size());
        echo_held.clear();
    }
}

void clear_console_by_api()
{
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(saved.output, &screen))
        return;
    DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    DWORD done;
    COORD home{0, 0};
    FillConsoleOutputCharacterW(saved.output, L' ', cells, home, &done);
    FillConsoleOutputAttribute(saved.output, screen.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(saved.output, home);
}

}  // namespace

ConsoleSession::ConsoleSession() { enter_key_mode(); }

ConsoleSession::~ConsoleSession()
{
    restore_console();
    settings_saved = 0;
}

void clear_screen()
{
    if (screen_takes_sequences)
        write_text("\x1b[H\x1b[2J");
    else if (screen_is_console)
        clear_console_by_api();
}

// A screen that cannot be written to has nobody left to tell.
void write_text(std::string_view text) { write_fully(1, text.data(), text.size()); }

int read_key()
{
    int byte = read_byte();
    return byte == KEY_END ? KEY_END : map_key(byte);
}

int read_key_echo()
{
    int key = read_key();
    if (key != KEY_END)
        echo_byte(key == KEY_ENTER ? '\r' : static_cast<char>(key));
    return key;
}

}  // namespace asciiconv::platform

#include "terminal/console.h"

#include "files/descriptors.h"
#include "text/utf8.h"
#include "way_out/way_out.h"

#include <cstdlib>
#include <io.h>
#include <string>
#include <windows.h>

namespace asciiconv::terminal {

namespace {

// The console's own settings, saved before they are changed and given back
// on every way out: the end of the program, atexit, and Ctrl-C, Ctrl-Break,
// a closed window, a logoff or a shutdown through the way out, which runs
// on a thread of its own and only reads what is saved here.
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
    way_out::take_duty(way_out::Duty::TERMINAL_SETTINGS, restore_console);
    if (input_is_console)
        take_console_input();
    if (output_is_console)
        take_console_output();
}

// UTF-8 bytes of the characters typed at the console. Only key events that
// type a character count; the console gives cursor and function keys none.
class ConsoleKeyBytes final : public KeyBytes {
public:
    int read_byte() override
    {
        if (pending_at_ == pending_.size() && !read_character())
            return KEY_END;
        return static_cast<unsigned char>(pending_[pending_at_++]);
    }

    bool byte_follows_within(int milliseconds) override
    {
        ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
        for (;;) {
            if (pending_at_ < pending_.size() || ended_ || took_waiting_character())
                return true;
            ULONGLONG now = GetTickCount64();
            if (now >= deadline || WaitForSingleObject(saved.input, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0)
                return pending_at_ < pending_.size() || took_waiting_character();
        }
    }

    // Drops the characters typed ahead, in the console and here.
    void forget_typed_ahead()
    {
        FlushConsoleInputBuffer(saved.input);
        pending_.clear();
        pending_at_ = 0;
        high_surrogate_ = 0;
    }

private:
    // Takes the events waiting, without blocking, until one types a character.
    bool took_waiting_character()
    {
        DWORD waiting = 0;
        while (pending_at_ == pending_.size() && GetNumberOfConsoleInputEvents(saved.input, &waiting) && waiting > 0)
            take_event();
        return pending_at_ < pending_.size();
    }

    // Waits for the next console event that types a character.
    bool read_character()
    {
        while (pending_at_ == pending_.size() && !ended_)
            take_event();
        return pending_at_ < pending_.size();
    }

    void take_event()
    {
        if (pending_at_ == pending_.size()) {
            pending_.clear();
            pending_at_ = 0;
        }
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(saved.input, &record, 1, &n)) {
            ended_ = true;
            return;
        }
        if (n != 1 || record.EventType != KEY_EVENT)
            return;
        wchar_t c = character_of(record.Event.KeyEvent);
        for (WORD i = 0; c != 0 && i < record.Event.KeyEvent.wRepeatCount; ++i)
            append_unit(c);
    }

    // The character a key event types, or 0. The console gives Escape no
    // character of its own: it is the key 27. Alt with a key is dropped, as a
    // terminal's Alt sequence is; AltGr (Ctrl and Alt) types characters. A
    // character made on the keypad with Alt held comes when Alt is let go.
    static wchar_t character_of(const KEY_EVENT_RECORD& key)
    {
        wchar_t c = key.uChar.UnicodeChar;
        if (!key.bKeyDown)
            return key.wVirtualKeyCode == VK_MENU ? c : 0;
        DWORD state = key.dwControlKeyState;
        bool alt_only = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0 &&
                        (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) == 0;
        if (alt_only)
            return 0;
        return c != 0 ? c : key.wVirtualKeyCode == VK_ESCAPE ? L'\x1b' : 0;
    }

    // One UTF-16 unit: a character of its own, or half of one.
    void append_unit(wchar_t unit)
    {
        if (unit >= 0xd800 && unit < 0xdc00) {
            high_surrogate_ = unit;
            return;
        }
        if (unit >= 0xdc00 && unit < 0xe000) {
            if (high_surrogate_ != 0)
                text::append_utf8(pending_, 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xd800) << 10) + (unit - 0xdc00));
            high_surrogate_ = 0;
            return;
        }
        high_surrogate_ = 0;
        text::append_utf8(pending_, unit);
    }

    std::string pending_;  // bytes of characters read and not yet handed out
    std::size_t pending_at_ = 0;
    wchar_t high_surrogate_ = 0;
    bool ended_ = false;
};

// Keys from a pipe or a file, one byte at a time, so that nothing is taken
// before it is asked for.
class StreamKeyBytes final : public KeyBytes {
public:
    int read_byte() override
    {
        unsigned char byte;
        if (!ended_ && ::_read(0, &byte, 1) == 1)
            return byte;
        ended_ = true;  // the end of the input, or a read error
        return KEY_END;
    }

    // A file always has its next byte at hand; a pipe is asked how much it
    // holds until the time is up. Where it cannot say, the read finds out.
    bool byte_follows_within(int milliseconds) override
    {
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (ended_ || GetFileType(input) != FILE_TYPE_PIPE)
            return true;
        ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
        for (;;) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0)
                return true;
            if (GetTickCount64() >= deadline)
                return false;
            Sleep(1);
        }
    }

private:
    bool ended_ = false;
};

ConsoleKeyBytes console_input;
StreamKeyBytes stream_input;
KeyReader console_keys(console_input);
KeyReader stream_keys(stream_input);

KeyReader& keys() { return keys_from_console ? console_keys : stream_keys; }

// On the console, whether the cursor stands at the start of a fresh line.
bool on_fresh_line = true;

void write_to_screen(std::string_view text)
{
    if (text.empty())
        return;
    files::write_fully(1, text.data(), text.size());
    on_fresh_line = text.back() == '\n';
}

// The console takes a character only whole: the bytes of one typed
// character are echoed together.
KeyEcho key_echo;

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

// Whatever comes after the program starts on a fresh line of the console.
ConsoleSession::~ConsoleSession()
{
    write_to_screen(key_echo.release());
    if (screen_is_console && !on_fresh_line)
        write_to_screen("\n");
    way_out::Held held;
    restore_console();
    settings_saved = 0;
    way_out::drop_duty(way_out::Duty::TERMINAL_SETTINGS);
}

void clear_screen()
{
    if (screen_takes_sequences)
        write_text("\x1b[H\x1b[2J");
    else if (screen_is_console)
        clear_console_by_api();
}

// A screen that cannot be written to has nobody left to tell. Bytes of a
// character that a text comes before the end of are shown first, alone.
void write_text(std::string_view text)
{
    write_to_screen(key_echo.release());
    write_to_screen(text);
}

int read_key() { return keys().read_key(); }

void show_key(int key) { write_to_screen(key_echo.echo(key)); }

int read_key_echo()
{
    int key = read_key();
    if (key != KEY_END)
        show_key(key);
    return key;
}

// The console has no stop and no shell lines to draw over.
void set_line_being_answered(std::string_view) {}

void discard_keys_typed_ahead()
{
    if (!keys_from_console)
        return;
    console_input.forget_typed_ahead();
    keys().forget_held_byte();
}

// Windows has no wcwidth, and its console has no locale to ask: the columns
// follow the ranges of Unicode's wide and full-width characters (East Asian
// scripts, emoji) and of the marks that combine with the character before.
int character_columns(char32_t code_point)
{
    struct Range {
        char32_t first, last;
    };
    static constexpr Range COMBINING[] = {
        {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x0610, 0x061a}, {0x064b, 0x065f},
        {0x1ab0, 0x1aff}, {0x1dc0, 0x1dff}, {0x200b, 0x200f}, {0x20d0, 0x20ff}, {0xfe00, 0xfe0f},
        {0xfe20, 0xfe2f},
    };
    static constexpr Range WIDE[] = {
        {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},   {0x2e80, 0x303e},
        {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xa960, 0xa97f},
        {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe10, 0xfe19},   {0xfe30, 0xfe6f},   {0xff00, 0xff60},
        {0xffe0, 0xffe6},   {0x1f300, 0x1f64f}, {0x1f680, 0x1f6ff}, {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd},
        {0x30000, 0x3fffd},
    };
    auto in = [code_point](const auto& ranges) {
        for (const Range& range : ranges) {
            if (code_point >= range.first && code_point <= range.last)
                return true;
        }
        return false;
    };
    return in(COMBINING) ? 0 : in(WIDE) ? 2 : 1;
}

}  // namespace asciiconv::terminal

// Keys as the program takes them on every platform: the key codes, the rules
// that drop the sequences of function and cursor keys, and the safe form in
// which keys and names are shown. Each platform's console feeds the key
// reader with the bytes of its input.
#pragma once

#include <string>
#include <string_view>

namespace asciiconv::terminal {

constexpr int KEY_ENTER = 13;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_END = -1;  // no key will come: end of input, a read error, a hang-up

// A lone Escape is a key of its own; the rest of a key sequence follows
// within this time.
constexpr int ESCAPE_FOLLOW_UP_MS = 50;

// The bytes of the platform's key input.
class KeyBytes {
public:
    // Waits for the next byte: 0..255, or KEY_END when none will come.
    virtual int read_byte() = 0;
    // True when a byte is there to read (or the input has ended) within the time.
    virtual bool byte_follows_within(int milliseconds) = 0;

protected:
    ~KeyBytes() = default;
};

// Turns bytes into keys: Enter (CR or LF) as 13, Backspace (BS or DEL) as 8,
// every other byte as it is. The sequences of cursor and function keys are
// read and dropped whole, and so is Alt with a key (Escape and that key at
// once). An Escape that nothing follows at once is a key of its own.
class KeyReader {
public:
    explicit KeyReader(KeyBytes& bytes) : bytes_(bytes) {}
    int read_key();
    // Forgets a byte held back as the start of the next key, when the
    // platform has discarded the keys typed ahead.
    void forget_held_byte() { held_byte_ = -1; }

private:
    int next_byte();
    bool next_byte_within_time(int& byte);
    bool skipped_escape_sequence();
    void skip_control_sequence();
    void skip_single_shift();
    void skip_key_after_alt(int first_byte);

    KeyBytes& bytes_;
    int held_byte_ = -1;  // read after a sequence it does not belong to: the next key starts there
};

// What shows the keys as they are typed: Enter returns to the start of the
// line, Backspace moves one column back, every other key in its shown form.
// The bytes of a UTF-8 character are held until it is whole, so that the
// character is shown (or, if a C1 control, kept off the screen) as one.
class KeyEcho {
public:
    // The text that shows the key now; empty while a character is not whole.
    std::string echo(int key);
    // The bytes held, shown as bytes that make no character; for whoever
    // writes to the screen before the character is whole.
    std::string release();

private:
    std::string held_;
};

// The form in which a key or a name goes to the screen, so that no key typed
// can command the terminal: a C0 control other than Tab as a caret pair (^A,
// ^[, ^?); a C1 control, U+0080 to U+009F in UTF-8 or a byte 0x80 to 0x9F
// that is no part of a character, as "M-" and the caret pair of the control
// 0x80 below it (M-^[ for CSI), as cat -v shows such a byte; every other
// character, and every other byte, as it is.
std::string shown_form(std::string_view text);

// Columns the text takes in its shown form, written from the first column
// of a line: a caret pair 2, a C1 control's form 4, Tab up to the next
// multiple of 8, a UTF-8 character as wide as the screen shows it, any other
// byte that is no character 1.
int shown_columns(std::string_view text);

// Columns taken by one character, as the platform's screen shows it; 1 where
// it cannot tell. Each platform provides it.
int character_columns(char32_t code_point);

}  // namespace asciiconv::terminal

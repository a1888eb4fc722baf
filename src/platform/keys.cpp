#include "platform/keys.h"

namespace asciiconv::platform {

namespace {

bool is_final_byte(int byte) { return byte >= 0x40 && byte <= 0x7e; }

int map_key(int byte)
{
    if (byte == '\n')
        return KEY_ENTER;
    if (byte == 127)
        return KEY_BACKSPACE;
    return byte;
}

}  // namespace

int KeyReader::next_byte()
{
    if (held_byte_ >= 0) {
        int byte = held_byte_;
        held_byte_ = -1;
        return byte;
    }
    return bytes_.read_byte();
}

bool KeyReader::next_byte_within_time(int& byte)
{
    if (held_byte_ < 0 && !bytes_.byte_follows_within(ESCAPE_FOLLOW_UP_MS))
        return false;
    byte = next_byte();
    return true;
}

// Reads the rest of a control sequence after ESC "[": parameter and
// intermediate bytes up to the final byte. A byte that cannot belong to it
// ends it and is kept as the next key.
void KeyReader::skip_control_sequence()
{
    for (;;) {
        int byte = next_byte();
        if (byte == KEY_END || is_final_byte(byte))
            return;
        if (byte < 0x20 || byte > 0x3f) {
            held_byte_ = byte;
            return;
        }
    }
}

// After ESC "O" comes one final byte; anything else is the next key.
void KeyReader::skip_single_shift()
{
    int byte = next_byte();
    if (byte != KEY_END && !is_final_byte(byte))
        held_byte_ = byte;
}

// After an Escape: true when it began a key sequence, now read and dropped;
// false when it is a key of its own.
bool KeyReader::skipped_escape_sequence()
{
    int next = KEY_END;
    if (!next_byte_within_time(next))
        return false;
    if (next == '[') {
        skip_control_sequence();
        return true;
    }
    if (next == 'O') {
        skip_single_shift();
        return true;
    }
    if (next != KEY_END)
        held_byte_ = next;
    return false;
}

int KeyReader::read_key()
{
    for (;;) {
        int byte = next_byte();
        if (byte == KEY_END)
            return KEY_END;
        if (byte != KEY_ESCAPE || !skipped_escape_sequence())
            return map_key(byte);
    }
}

void append_shown_form(std::string& shown, unsigned char byte)
{
    if (byte == KEY_TAB || (byte >= 0x20 && byte != 0x7f)) {
        shown += static_cast<char>(byte);
        return;
    }
    shown += '^';
    shown += static_cast<char>(byte ^ 0x40);  // 0x01 -> 'A', 0x1b -> '[', 0x7f -> '?'
}

std::string shown_form(std::string_view text)
{
    std::string shown;
    for (char c : text)
        append_shown_form(shown, static_cast<unsigned char>(c));
    return shown;
}

}  // namespace asciiconv::platform

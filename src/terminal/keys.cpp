#include "terminal/keys.h"

#include "text/utf8.h"

namespace asciiconv::terminal {

namespace {

bool is_parameter_byte(int byte) { return byte >= 0x30 && byte <= 0x3f; }
bool is_intermediate_byte(int byte) { return byte >= 0x20 && byte <= 0x2f; }
bool is_final_byte(int byte) { return byte >= 0x40 && byte <= 0x7e; }
bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }
// rxvt ends its shifted keys with "$" (ESC [ 2 $ is Shift+Insert).
bool ends_key_sequence(int byte) { return is_final_byte(byte) || byte == '$'; }

bool is_continuation_byte(int byte) { return text::is_continuation_byte(static_cast<unsigned char>(byte)); }

int map_key(int byte)
{
    if (byte == '\n')
        return KEY_ENTER;
    if (byte == 0x7f)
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

// The bytes of one key sequence arrive together: a byte that takes longer
// is no part of it.
bool KeyReader::next_byte_within_time(int& byte)
{
    if (held_byte_ < 0 && !bytes_.byte_follows_within(ESCAPE_FOLLOW_UP_MS))
        return false;
    byte = next_byte();
    return byte != KEY_END;
}

// The rest of a control sequence after ESC "[": parameter and intermediate
// bytes up to the final byte, as xterm and its family send them (ESC [ A,
// ESC [ 1 ; 5 C, ESC [ 15 ~, ESC [ 200 ~ around a paste). The Linux console
// sends its F1 to F5 as ESC [ [ and one letter. A byte that cannot belong
// to the sequence ends it and is kept as the next key.
void KeyReader::skip_control_sequence()
{
    int byte = KEY_END;
    if (!next_byte_within_time(byte))
        return;
    if (byte == '[') {
        next_byte_within_time(byte);
        return;
    }
    while (!ends_key_sequence(byte)) {
        if (!is_parameter_byte(byte) && !is_intermediate_byte(byte)) {
            held_byte_ = byte;
            return;
        }
        if (!next_byte_within_time(byte))
            return;
    }
}

// After ESC "O": parameter bytes, if any, then one final byte (ESC O P,
// ESC O 5 C, rxvt's ESC O a).
void KeyReader::skip_single_shift()
{
    int byte = KEY_END;
    while (next_byte_within_time(byte)) {
        if (is_final_byte(byte))
            return;
        if (!is_parameter_byte(byte)) {
            held_byte_ = byte;
            return;
        }
    }
}

// Alt with a key comes as ESC and that key at once: the whole of that key
// goes with the Escape (a UTF-8 character with all its bytes, or a key
// sequence after a second Escape).
void KeyReader::skip_key_after_alt(int first_byte)
{
    if (first_byte == KEY_ESCAPE) {
        skipped_escape_sequence();
        return;
    }
    int byte = KEY_END;
    std::size_t left = text::sequence_length(static_cast<unsigned char>(first_byte)) - 1;
    for (; left > 0 && next_byte_within_time(byte); --left) {
        if (!is_continuation_byte(byte)) {
            held_byte_ = byte;
            return;
        }
    }
}

// After an Escape: true when a key sequence or another key followed at once,
// now read and dropped with it; false when the Escape is a key of its own.
bool KeyReader::skipped_escape_sequence()
{
    int next = KEY_END;
    if (!next_byte_within_time(next))
        return false;
    if (next == '[')
        skip_control_sequence();
    else if (next == 'O')
        skip_single_shift();
    else
        skip_key_after_alt(next);
    return true;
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

namespace {

bool is_c1_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0x9f; }

constexpr int C1_FORM_COLUMNS = 4;  // M-^[

// A C0 control as its caret pair: 0x01 as ^A, 0x1b as ^[, 0x7f as ^?.
void append_caret_pair(std::string& shown, unsigned char control)
{
    shown += '^';
    shown += static_cast<char>(control ^ 0x40);
}

// A C1 control, U+0080 to U+009F or a byte 0x80 to 0x9F that is no part of
// a character, as "M-" and the caret pair of the C0 control 0x80 below it,
// as cat -v shows such a byte: U+009B (CSI) as M-^[, U+0085 as M-^E.
void append_c1_form(std::string& shown, char32_t control)
{
    shown += "M-";
    append_caret_pair(shown, static_cast<unsigned char>(control - 0x80));
}

// A byte alone: one that is ASCII, or that makes no character with those
// after it.
void append_byte_form(std::string& shown, unsigned char byte)
{
    if (byte == KEY_TAB || (!is_control_byte(byte) && !is_c1_byte(byte)))
        shown += static_cast<char>(byte);
    else if (is_c1_byte(byte))
        append_c1_form(shown, byte);
    else
        append_caret_pair(shown, byte);
}

}  // namespace

std::string shown_form(std::string_view text)
{
    std::string shown;
    while (!text.empty()) {
        char32_t code_point = 0;
        std::size_t length = text::character_at(text, code_point);
        if (length > 1 && text::is_c1_control(code_point))
            append_c1_form(shown, code_point);
        else if (length > 1)
            shown.append(text.substr(0, length));
        else
            append_byte_form(shown, static_cast<unsigned char>(text[0]));
        text.remove_prefix(length > 1 ? length : 1);
    }
    return shown;
}

std::string KeyEcho::echo(int key)
{
    char byte = static_cast<char>(key);
    if (!held_.empty() && text::is_continuation_byte(static_cast<unsigned char>(byte))) {
        held_ += byte;
        return held_.size() < text::sequence_length(static_cast<unsigned char>(held_[0])) ? "" : release();
    }
    std::string shown = release();
    if (key == KEY_ENTER)
        shown += '\r';  // back to the start of the line; a text of the program begins the next
    else if (key == KEY_BACKSPACE)
        shown += '\b';
    else if (text::sequence_length(static_cast<unsigned char>(byte)) > 1)
        held_ = byte;
    else
        shown += shown_form(std::string_view(&byte, 1));
    return shown;
}

std::string KeyEcho::release()
{
    std::string shown = shown_form(held_);
    held_.clear();
    return shown;
}

int shown_columns(std::string_view text)
{
    constexpr int TAB_STOP = 8;
    int columns = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        auto byte = static_cast<unsigned char>(text[at]);
        char32_t code_point = 0;
        std::size_t length = text::character_at(text.substr(at), code_point);
        if (length > 1) {
            columns += text::is_c1_control(code_point) ? C1_FORM_COLUMNS : character_columns(code_point);
        } else {
            length = 1;
            if (byte == KEY_TAB)
                columns += TAB_STOP - columns % TAB_STOP;
            else if (is_c1_byte(byte))
                columns += C1_FORM_COLUMNS;
            else if (is_control_byte(byte))
                columns += 2;  // its caret pair
            else
                columns += 1;  // a letter, or a byte that is no character: one replacement mark
        }
        at += length;
    }
    return columns;
}

}  // namespace asciiconv::terminal

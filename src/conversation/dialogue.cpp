#include "conversation/dialogue.h"

#include <string>

#include "text/utf8.h"

namespace asciiconv {

char file_name[FILE_NAME_CAPACITY];

namespace {

using terminal::shown_columns;

std::string_view typed(int count) { return std::string_view(file_name, static_cast<std::size_t>(count)); }

// Blanks the columns left of the cursor, where the last character stood:
// the echoed Backspace has moved one column back already.
void blank_columns(int columns)
{
    if (columns <= 0)
        return;
    std::string blanking(static_cast<std::size_t>(columns - 1), '\b');
    blanking.append(static_cast<std::size_t>(columns), ' ');
    blanking.append(static_cast<std::size_t>(columns), '\b');
    write_text(blanking);
}

// Takes back the last character that takes a column on the screen (with the
// characters of no width that stand on it) and blanks it. Returns the new count.
int take_back_character(int count)
{
    int columns_before = shown_columns(typed(count));
    int columns = columns_before;
    while (count > 0 && columns == columns_before) {
        count -= static_cast<int>(text::last_character_length(typed(count)));
        columns = shown_columns(typed(count));
    }
    blank_columns(columns_before - columns);
    return count;
}

}  // namespace

void write_framed(std::string_view text)
{
    std::string framed = "\n";
    framed += text;
    framed += "\n";
    write_text(framed);
}

// The name is typed on a line of its own, under the prompt.
Answer enter_file_name()
{
    int count = 0;
    int repeat = 1;
    int bytes_cut_off = 0;  // the rest of a character that the length limit cut
    while (repeat == 1) {
        write_text("\nEnter file name with drive and directory\n");
        write_text(" - or just file name if from current directory.\n");
        count = 0;
        int done = -1;
        while (done != 1) {
            if (count >= FILE_NAME_CAPACITY) {
                write_text("\nName too long \n");
                // A long paste is not taken for the next name.
                terminal::discard_keys_typed_ahead();
                bytes_cut_off = static_cast<int>(text::bytes_missing_at_end(typed(count)));
                done = 1;
                repeat = 1;
                continue;
            }
            repeat = -1;
            int key = read_key();
            if (key == KEY_END)
                return Answer::KEYS_ENDED;
            if (bytes_cut_off > 0 && text::is_continuation_byte(static_cast<unsigned char>(key))) {
                --bytes_cut_off;
                continue;
            }
            bytes_cut_off = 0;
            terminal::show_key(key);
            if (key == KEY_ENTER)
                done = 1;
            if (key == KEY_BACKSPACE) {
                if (count > 0)
                    count = take_back_character(count);
                terminal::set_line_being_answered(terminal::shown_form(typed(count)));
                continue;
            }
            file_name[count++] = static_cast<char>(key);  // the Enter too, replaced below
        }
    }
    file_name[count - 1] = '\0';
    write_framed(terminal::shown_form(file_name));
    return Answer::GIVEN;
}

Answer ask_direction(int& direction)
{
    write_text("\nBinary to ascii (B) or Ascii to binary (A) ? ");
    for (;;) {
        int key = read_key_echo();
        if (key == KEY_END)
            return Answer::KEYS_ENDED;
        if (key == 'B' || key == 'b' || key == 'A' || key == 'a') {
            write_text("\n");
            direction = key == 'B' || key == 'b' ? BINARY_TO_ASCII : ASCII_TO_BINARY;
            return Answer::GIVEN;
        }
    }
}

Answer wait_for_return(bool echo)
{
    for (;;) {
        int key = echo ? read_key_echo() : read_key();
        if (key == KEY_END)
            return Answer::KEYS_ENDED;
        if (key == KEY_ENTER)
            return Answer::GIVEN;
    }
}

}  // namespace asciiconv

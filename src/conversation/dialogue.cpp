#include "conversation/dialogue.h"

#include <string>

namespace asciiconv {

char file_name[FILE_NAME_CAPACITY];

namespace {

// Blanks the character left of the cursor, which the echoed Backspace has
// just moved onto.
void blank_under_cursor()
{
    write_text(" ");
    write_text("\b");
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
bool is_lead_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0xC0; }

// How many stored bytes make the last character: a UTF-8 lead byte with the
// continuation bytes after it, or else the last byte alone.
int last_character_length(int count)
{
    int length = 1;
    while (length < 4 && length < count && is_continuation_byte(file_name[count - length]))
        ++length;
    if (length > 1 && is_lead_byte(file_name[count - length]))
        return length;
    return 1;
}

}  // namespace

void write_framed(const char* text)
{
    std::string framed = "\n";
    framed += text;
    framed += "\n";
    write_text(framed);
}

Answer enter_file_name()
{
    int count = 0;
    int repeat = 1;
    while (repeat == 1) {
        write_text("\nEnter file name with drive and directory\n");
        write_text(" - or just file name if from current directory.\n");
        count = 0;
        int done = -1;
        while (done != 1) {
            if (count >= FILE_NAME_CAPACITY) {
                write_text("\nName too long \n");
                done = 1;
                repeat = 1;
                continue;
            }
            repeat = -1;
            int key = read_key_echo();
            if (key == KEY_END)
                return Answer::KEYS_ENDED;
            if (key == KEY_ENTER)
                done = 1;
            if (key == KEY_BACKSPACE) {
                if (count > 0) {
                    count -= last_character_length(count);
                    blank_under_cursor();
                }
                continue;
            }
            file_name[count++] = static_cast<char>(key);  // the Enter too, replaced below
        }
    }
    file_name[count - 1] = '\0';
    write_framed(file_name);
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

// Every exchange with the operator: the console operations, the file name
// editor, the direction question and the wait for Enter.
#pragma once

#include <string_view>

#include "terminal/console.h"

namespace asciiconv {

using terminal::clear_screen;
using terminal::KEY_BACKSPACE;
using terminal::KEY_END;
using terminal::KEY_ENTER;
using terminal::read_key;
using terminal::read_key_echo;
using terminal::write_text;

// Room for a name of at most 79 characters and its terminator.
constexpr int FILE_NAME_CAPACITY = 80;

// The name entered last; every open and delete uses it.
extern char file_name[FILE_NAME_CAPACITY];

// Direction, a two-valued flag.
constexpr int BINARY_TO_ASCII = 1;
constexpr int ASCII_TO_BINARY = -1;

// What came of a question: its answer, or the end of the keys before it.
enum class Answer { GIVEN, KEYS_ENDED };

// Each of these returns KEYS_ENDED when the keys ran out before the answer came.
Answer enter_file_name();  // GIVEN once file_name holds the name typed
Answer ask_direction(int& direction);
Answer wait_for_return(bool echo);  // GIVEN once Enter came

// "\n%s\n", with a text already in its shown form.
void write_framed(std::string_view text);

}  // namespace asciiconv

// Every exchange with the operator: the console operations, the file name
// editor, the direction question and the wait for Enter.
#pragma once

#include "platform/console.h"

namespace asciiconv {

using platform::clear_screen;
using platform::KEY_BACKSPACE;
using platform::KEY_END;
using platform::KEY_ENTER;
using platform::read_key;
using platform::read_key_echo;
using platform::write_text;

// Room for a name of at most 79 characters and its terminator.
constexpr int FILE_NAME_CAPACITY = 80;

// The name entered last; every open and delete uses it.
extern char file_name[FILE_NAME_CAPACITY];

// Direction, a two-valued flag; NO_DIRECTION when the keys ran out.
constexpr int BINARY_TO_ASCII = 1;
constexpr int ASCII_TO_BINARY = -1;
constexpr int NO_DIRECTION = 0;

// Each of these returns -1 when the keys ran out before the answer came.
int enter_file_name();  // 1 once file_name holds the name typed
int ask_direction();
int wait_for_return(bool echo);  // 1 once Enter came

// "\n%s\n"
void write_framed(const char* text);

}  // namespace asciiconv

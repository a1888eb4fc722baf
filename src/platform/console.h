// The console: the screen on standard output, keys from standard input.
//
// Keys come one at a time without waiting for a line, from a terminal or,
// just the same, from a pipe or file, so the program can be driven by a script.
#pragma once

#include <string_view>

#include "platform/keys.h"

namespace asciiconv::platform {

// Puts the terminal on standard input into key-at-a-time mode without its own
// echo for as long as it lives, and gives the saved settings back on every way
// out. Does nothing when standard input is not a terminal.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
};

void clear_screen();
void write_text(std::string_view text);

// Waits for one key: its code 0..255 with Enter as 13 and Backspace as 8, or
// KEY_END. read_key_echo shows the key as typed.
int read_key_echo();
int read_key();

}  // namespace asciiconv::platform

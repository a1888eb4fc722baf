// The console: the screen on standard output, keys from standard input.
//
// Keys come one at a time without waiting for a line, from a terminal or,
// just the same, from a pipe or file, so the program can be driven by a script.
#pragma once

#include <string_view>

#include "terminal/keys.h"

namespace asciiconv::terminal {

// Puts the terminal on standard input into key-at-a-time mode without its own
// echo for as long as it lives, and gives the saved settings back on every way
// out. Does nothing to standard input when it is not a terminal. On a
// terminal, the screen is left with the cursor on a fresh line.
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
// KEY_END. read_key_echo shows the key as typed (see KeyEcho).
int read_key_echo();
int read_key();
void show_key(int key);

// When the program goes on in the foreground after a stop, the screen may
// hold the shell's lines: the next key read first writes again the line the
// cursor was on and the line above it, as they were written. Every text
// written and every key shown adds to that line. Whoever keeps a line of its
// own up to date in place (a status line, an editor that takes keys back)
// sets the line as it now stands on the screen, from its first column.
void set_line_being_answered(std::string_view text);

// On a terminal: forgets the keys typed but not read yet, so that only keys
// typed from now on count. Keys from a pipe or file are all kept.
void discard_keys_typed_ahead();

}  // namespace asciiconv::terminal

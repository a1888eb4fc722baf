// The system's side of the status line (progress.h): each face of the
// platform has its own file of these; the line itself is drawn by the
// shared progress.cpp through them alone.
#pragma once

#include <cstddef>

namespace asciiconv::terminal {

enum class Screen;

// True when the screen is a terminal that takes the line's control
// sequences (carriage return, erase to the end of the line). A console that
// needs a mode switched on for them gets it here, until release_status_screen
// (which the way out may call too).
bool take_status_screen(Screen screen);
void release_status_screen(Screen screen);

// Columns on one line of the screen; 0 when it cannot tell.
std::size_t status_screen_width(Screen screen);

// Both safe in a signal handler. Writes all the bytes.
void write_status_screen(Screen screen, const char* bytes, std::size_t n);

}  // namespace asciiconv::terminal

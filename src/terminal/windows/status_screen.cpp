/*
 * Puts the status line on a Windows console. Taking a screen switches virtual terminal processing
 * on where it was off and keeps the former mode for that screen, which releasing gives back; the
 * standard handle is looked up anew on each call.
 */
#include "terminal/status_screen.h"

#include "terminal/progress.h"

#include <windows.h>

namespace asciiconv::terminal {

namespace {

// Per screen: the console mode to give back, when the status line switched
// virtual terminal processing on.
struct TakenMode {
    DWORD before = 0;
    bool changed = false;
};
TakenMode taken[2];

HANDLE handle_of(Screen screen)
{
    return GetStdHandle(screen == Screen::STANDARD_ERROR ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

TakenMode& taken_mode(Screen screen) { return taken[screen == Screen::STANDARD_ERROR ? 1 : 0]; }

}  // namespace

// Only a console, and only one that takes the control sequences.
bool take_status_screen(Screen screen)
{
    HANDLE handle = handle_of(screen);
    DWORD mode = 0;
    // GetConsoleMode fails on a file or a pipe, which rules out redirected output.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return false;
    // Already on: nothing is recorded, so the release leaves the mode as it found it.
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        return true;
    if (!SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    taken_mode(screen) = {mode, true};
    return true;
}

void release_status_screen(Screen screen)
{
    TakenMode& mode = taken_mode(screen);
    if (mode.changed)
        SetConsoleMode(handle_of(screen), mode.before);
    // A second release, from finish after the way out, then changes nothing.
    mode.changed = false;
}

std::size_t status_screen_width(Screen screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle_of(screen), &info))
        return 0;
    // Both edges are inclusive: columns 0 to 119 make 120.
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void write_status_screen(Screen screen, const char* bytes, std::size_t n)
{
    HANDLE handle = handle_of(screen);
    DWORD written = 0;
    // WriteFile may take only part, so the rest is offered again until a call fails or writes
    // nothing.
    while (n > 0 && WriteFile(handle, bytes, static_cast<DWORD>(n), &written, nullptr) && written > 0) {
        bytes += written;
        n -= written;
    }
}

}  // namespace asciiconv::terminal

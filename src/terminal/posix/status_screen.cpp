/*
 * Backs the status line with plain descriptor calls: a terminal needs no mode switched here, so
 * taking the screen is a bare isatty check and releasing it does nothing.
 */
#include "terminal/status_screen.h"

#include "files/descriptors.h"
#include "terminal/progress.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace asciiconv::terminal {

namespace {

int descriptor_of(Screen screen) { return screen == Screen::STANDARD_ERROR ? STDERR_FILENO : STDOUT_FILENO; }

}  // namespace

bool take_status_screen(Screen screen) { return isatty(descriptor_of(screen)) == 1; }

void release_status_screen(Screen) {}

std::size_t status_screen_width(Screen screen)
{
    winsize size{};
    return ioctl(descriptor_of(screen), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void write_status_screen(Screen screen, const char* bytes, std::size_t n)
{
    // A signal handler may run this between a failed call and the interrupted code's look at
    // errno.
    int saved_errno = errno;
    files::write_fully(descriptor_of(screen), bytes, n);
    errno = saved_errno;
}

}  // namespace asciiconv::terminal

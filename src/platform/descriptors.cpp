/*
 * Loops over write until the whole buffer is out, so callers need not handle partial writes
 * themselves.
 */
#include "platform/descriptors.h"

#include <cerrno>
#include <unistd.h>

namespace asciiconv::platform {

int write_fully(int fd, const void* bytes, std::size_t n)
{
    const char* next = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t written = ::write(fd, next, n);
        if (written > 0) {
            // With n 10 and 4 bytes taken, next moves by 4 and 6 remain.
            next += written;
            n -= static_cast<std::size_t>(written);
        } else if (written == 0) {
            return EIO;  // no progress and no reason: do not spin
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace asciiconv::platform

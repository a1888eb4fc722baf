/*
 * Descriptor calls for POSIX: reads and writes are made again when a signal interrupts them, and
 * failures come back as errno values or through errno.
 */
#include "files/descriptors.h"

#include "files/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::files {

int write_fully(int fd, const void* bytes, std::size_t n)
{
    const char* next = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t written = ::write(fd, next, n);
        if (written > 0) {
            next += written;
            n -= static_cast<std::size_t>(written);
        } else if (written == 0) {
            return EIO;  // no progress and no reason: do not spin
        } else if (errno != EINTR) {
            // Bytes from earlier rounds stay written; the caller is not told how many.
            return errno;
        }
    }
    return 0;
}

long read_some(int fd, void* bytes, std::size_t n)
{
    for (;;) {
        ssize_t got = ::read(fd, bytes, n);
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

// Not repeated on EINTR: the number may already be free and reused by another open.
int close_descriptor(int fd) { return ::close(fd) == 0 ? 0 : errno; }

std::int64_t bytes_left_in_file(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return UNKNOWN_SIZE;
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    // With size 100, position 30 gives 70; position 120, past the end, gives UNKNOWN_SIZE, not
    // -20.
    return at >= 0 && at <= status.st_size ? static_cast<std::int64_t>(status.st_size - at) : UNKNOWN_SIZE;
}

}  // namespace asciiconv::files

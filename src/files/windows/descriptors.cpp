#include "files/descriptors.h"

#include "files/file_streams.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace asciiconv::files {

namespace {

// The standard streams carry bytes from the start, as on POSIX: no "\r"
// added before a line feed, no Ctrl-Z taken as the end of the input.
struct BinaryStandardStreams {
    BinaryStandardStreams()
    {
        for (int fd = 0; fd <= 2; ++fd)
            ::_setmode(fd, _O_BINARY);
    }
} binary_standard_streams;

}  // namespace

// Descriptors here are the C runtime's, always in binary mode.
int write_fully(int fd, const void* bytes, std::size_t n)
{
    const char* next = static_cast<const char*>(bytes);
    while (n > 0) {
        unsigned int part = n > INT_MAX ? INT_MAX : static_cast<unsigned int>(n);
        int written = ::_write(fd, next, part);
        if (written > 0) {
            next += written;
            n -= static_cast<std::size_t>(written);
        } else if (written == 0) {
            return ENOSPC;  // the runtime's word for a write that found no room
        } else {
            return errno;
        }
    }
    return 0;
}

long read_some(int fd, void* bytes, std::size_t n)
{
    return ::_read(fd, bytes, n > INT_MAX ? INT_MAX : static_cast<unsigned int>(n));
}

// The runtime has no positioned calls; the program has one thread, so a
// seek before each does the same.
int write_fully_at(int fd, const void* bytes, std::size_t n, std::uint64_t offset)
{
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        return errno;
    return write_fully(fd, bytes, n);
}

int cut_file_at(int fd, std::uint64_t size)
{
    if (size > static_cast<std::uint64_t>(LLONG_MAX))
        return EFBIG;
    return ::_chsize_s(fd, static_cast<__int64>(size));
}

long read_some_at(int fd, void* bytes, std::size_t n, std::uint64_t offset)
{
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        return -1;
    return read_some(fd, bytes, n);
}

// The program starts no other program, so what a copy would pass on to one
// does not matter.
int duplicate_descriptor(int fd) { return ::_dup(fd); }

int close_descriptor(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

std::int64_t bytes_left_in_file(int fd)
{
    struct _stat64 status;
    if (::_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return UNKNOWN_SIZE;
    __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
    return at >= 0 && at <= status.st_size ? static_cast<std::int64_t>(status.st_size - at) : UNKNOWN_SIZE;
}

// A pipe's size is fixed when it is made, by whoever made it.
void widen_pipe(int) {}

// A failed write raises nothing here.
void pass_on_signal_of_failed_write(int) {}

void pause_a_millisecond() { ::Sleep(1); }

std::int64_t read_position(int fd)
{
    __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

int seek_to(int fd, std::int64_t offset) { return ::_lseeki64(fd, offset, SEEK_SET) < 0 ? -1 : 0; }

int empty_file(int fd)
{
    struct _stat64 status;
    if (::_fstat64(fd, &status) != 0)
        return errno;
    if ((status.st_mode & _S_IFMT) != _S_IFREG)
        return EINVAL;
    if (::_chsize_s(fd, 0) != 0 || ::_lseeki64(fd, 0, SEEK_SET) < 0)
        return errno;
    return 0;
}

}  // namespace asciiconv::files

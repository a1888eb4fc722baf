/*
 * Turns raw descriptor calls into whole transfers and plain results: interrupted reads, writes and
 * cuts start again, and short writes go on where they stopped. The write calls return 0 or an
 * errno, while the reads return a count, or -1 with errno set. OutputWriter's thread takes its
 * writes from here and passes a failure to pass_on_signal_of_failed_write. The calls that take an
 * offset check it against off_t first and leave the descriptor's position alone.
 */
#include "files/descriptors.h"

#include "files/file_streams.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::files {

int write_fully(int fd, const void* bytes, std::size_t n)
{
    // A write may take only part: of 10 bytes with 4 taken, next moves on by 4 and 6 are left.
    // With n at 0 no call is made.
    const char* next = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t written = ::write(fd, next, n);
        if (written > 0) {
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

long read_some(int fd, void* bytes, std::size_t n)
{
    // A count below n is handed back as it is; 0 means the end of the input.
    for (;;) {
        ssize_t got = ::read(fd, bytes, n);
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

namespace {

// Where off_t has 32 bits, a file ends before 2 GiB.
bool offset_fits(std::uint64_t offset, std::size_t n)
{
    constexpr std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Subtracting avoids the overflow that offset + n could have. With a 32-bit off_t, most is
    // 2147483647: at offset 2147483640, 7 bytes fit and 8 do not.
    return offset <= most && n <= most - offset;
}

}  // namespace

int cut_file_at(int fd, std::uint64_t size)
{
    if (!offset_fits(size, 0))
        return EFBIG;
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int write_fully_at(int fd, const void* bytes, std::size_t n, std::uint64_t offset)
{
    if (!offset_fits(offset, n))
        return EFBIG;
    const char* next = static_cast<const char*>(bytes);
    while (n > 0) {
        ssize_t written = ::pwrite(fd, next, n, static_cast<off_t>(offset));
        if (written > 0) {
            next += written;
            n -= static_cast<std::size_t>(written);
            offset += static_cast<std::uint64_t>(written);
        } else if (written == 0) {
            return EIO;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

long read_some_at(int fd, void* bytes, std::size_t n, std::uint64_t offset)
{
    if (!offset_fits(offset, n)) {
        errno = EFBIG;
        return -1;
    }
    for (;;) {
        ssize_t got = ::pread(fd, bytes, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

// The duplicate shares the file position with fd, and gets close-on-exec in the same step, so no
// exec in between can inherit it.
int duplicate_descriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Not repeated after EINTR: Linux has released the number by then, and another thread may already
// have it.
int close_descriptor(int fd) { return ::close(fd) == 0 ? 0 : errno; }

std::int64_t bytes_left_in_file(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return UNKNOWN_SIZE;
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    // At position 30 of a 100-byte file this gives 70; a position past the end gives UNKNOWN_SIZE,
    // not a negative count.
    return at >= 0 && at <= status.st_size ? static_cast<std::int64_t>(status.st_size - at) : UNKNOWN_SIZE;
}

constexpr int WIDE_PIPE_SIZE = 1 << 20;

void widen_pipe(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    // Only ever grows the pipe, and a refusal is ignored: the pipe then works on at its old size.
    int size = ::fcntl(fd, F_GETPIPE_SZ);
    if (size >= 0 && size < WIDE_PIPE_SIZE)
        ::fcntl(fd, F_SETPIPE_SZ, WIDE_PIPE_SIZE);
}

// A file too large for the file system, below any limit of ours, raises no signal.
void pass_on_signal_of_failed_write(int error_number)
{
    // Sent to the process, not raised in the calling thread: the writer thread has its signals
    // held off, so a thread that takes them must get it.
    struct rlimit limit;
    if (error_number == EPIPE)
        ::kill(::getpid(), SIGPIPE);
    else if (error_number == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        ::kill(::getpid(), SIGXFSZ);
}

void pause_a_millisecond()
{
    struct timespec millisecond = {0, 1000000};
    ::nanosleep(&millisecond, nullptr);
}

std::int64_t read_position(int fd)
{
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

int seek_to(int fd, std::int64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0; }

int empty_file(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // Cutting does not move the position; without the seek, the next write would land at the old
    // one and leave a gap of zeros before it.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0)
        return errno;
    return 0;
}

}  // namespace asciiconv::files

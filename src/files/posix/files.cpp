// The POSIX face of files by name, their identities and the standard streams.
#include "files/file_errors.h"
#include "files/file_identity.h"
#include "files/file_names.h"
#include "files/standard_streams.h"

#include "files/posix/posix_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::files {

// DEVICE is what remains: terminals, block devices, FIFOs and sockets alike. LINK can come only
// from an lstat, since stat follows links.
FileKind kind_of_mode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::REGULAR;
    if (S_ISLNK(mode))
        return FileKind::LINK;
    if (S_ISDIR(mode))
        return FileKind::DIRECTORY;
    return FileKind::DEVICE;
}

namespace {

FileIdentity identity_from(const struct stat& status)
{
    // Inode numbers repeat from one file system to another, so the device number has to go with
    // them.
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true,
            S_ISREG(status.st_mode)};
}

}  // namespace

FileIdentity identity_of_descriptor(int fd)
{
    struct stat status;
    return fd >= 0 && ::fstat(fd, &status) == 0 ? identity_from(status) : FileIdentity{};
}

int open_device(const char* name, int extra_flags)
{
    // Without O_CREAT and O_TRUNC a wrong name does no harm before the checks below, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. The checks look at the open descriptor,
    // not the name, which could change meanwhile.
    int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | extra_flags);
    if (fd < 0)
        return -1;
    struct stat status;
    int refusal = ::fstat(fd, &status) != 0          ? errno
                  : S_ISREG(status.st_mode)          ? EEXIST
                  : S_ISDIR(status.st_mode)          ? EISDIR
                                                     : 0;
    if (refusal != 0) {
        ::close(fd);
        // Set after the close, which may change errno itself.
        errno = refusal;
        return -1;
    }
    return fd;
}

FileKind kind_of_name(const char* name)
{
    struct stat status;
    // A link is reported as LINK, even one that leads nowhere; kind_of_target looks through it
    // instead.
    return ::lstat(name, &status) == 0 ? kind_of_mode(status.st_mode) : FileKind::NONE;
}

std::unique_ptr<FileSource> open_for_reading(const char* name)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    return std::make_unique<FileSource>(fd);
}

std::unique_ptr<FileSink> create_new_for_writing(const char* name)
{
    // O_EXCL makes the check and the creation one step: a name already taken, even by a dangling
    // link, fails with EEXIST. The umask trims the mode, so 022 gives 0644.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> open_device_for_writing(const char* name)
{
    // A FIFO that has no reader fails at once with ENXIO instead of blocking, and a link as the
    // last part of the name is refused.
    int fd = open_device(name, O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    // Non-blocking only to open a FIFO; writes wait as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSource> open_standard_input() { return std::make_unique<FileSource>(STDIN_FILENO, false); }

std::unique_ptr<FileSink> open_standard_output() { return std::make_unique<FileSink>(STDOUT_FILENO); }

FileIdentity identity_of(const char* name)
{
    struct stat status;
    // Follows links, so a link and its target compare as the same file.
    return ::stat(name, &status) == 0 ? identity_from(status) : FileIdentity{};
}

FileIdentity identity_of_standard_input() { return identity_of_descriptor(STDIN_FILENO); }
FileIdentity identity_of_standard_output() { return identity_of_descriptor(STDOUT_FILENO); }

// To be read right after the failure, before another call overwrites it.
int last_error() { return errno; }

const char* error_text(int error_number) { return std::strerror(error_number); }

bool delete_file(const char* name) { return ::unlink(name) == 0; }

bool open_missing_standard_streams(MissingStreams& missing)
{
    // Indexed by descriptor number: 0 input, 1 output, 2 errors. Filling the gaps must come before
    // other files are opened, or one of them would get such a number and receive what is meant for
    // a standard stream. With 0 and 2 closed, 0 is opened for reading, 1 is passed over and 2 is
    // opened for writing.
    bool* was_missing[] = {&missing.input, &missing.output, &missing.errors};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *was_missing[fd] = true;
        // The lowest free number: this one, as those below it are open.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            return false;
    }
    return true;
}

}  // namespace asciiconv::files

#include "files/committed_output.h"
#include "files/committed_set.h"
#include "files/files.h"

#include "files/descriptors.h"
#include "way_out/way_out.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::files {

namespace {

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

FileIdentity identity_from(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true,
            S_ISREG(status.st_mode)};
}

}  // namespace

FileIdentity identity_of_descriptor(int fd)
{
    struct stat status;
    return fd >= 0 && ::fstat(fd, &status) == 0 ? identity_from(status) : FileIdentity{};
}

namespace {

// Opens a device, FIFO or socket for writing, never creating or emptying
// anything; a regular file or a directory found there is refused (EEXIST,
// EISDIR). Returns the descriptor or -1 with errno set.
int open_device(const char* name, int extra_flags)
{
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
        errno = refusal;
        return -1;
    }
    return fd;
}

// The temporary of the output being written, for the way out. It is set and
// cleared while the way out is held.
char pending_temporary[PATH_MAX];

// The output's writer thread stops writing first, so that what it still
// holds goes nowhere rather than to a file that is gone.
void remove_pending_temporary()
{
    stop_output_writes_for_exit();
    ::unlink(pending_temporary);
}

// The directory of a CommittedSet, and how many members it may hold, named
// by their numbers; both changed while the way out is held.
char pending_directory[PATH_MAX];
std::size_t pending_members = 0;

// pending_directory + "/" + each number, with nothing but what the way out
// may call.
void remove_pending_members()
{
    char path[PATH_MAX + 24];
    std::size_t length = std::strlen(pending_directory);
    std::memcpy(path, pending_directory, length);
    path[length] = '/';
    for (std::size_t i = 0; i < pending_members; ++i) {
        char digits[24];
        int count = 0;
        for (std::size_t n = i; count == 0 || n > 0; n /= 10)
            digits[count++] = static_cast<char>('0' + n % 10);
        for (int d = 0; d < count; ++d)
            path[length + 1 + d] = digits[count - 1 - d];
        path[length + 1 + count] = '\0';
        ::unlink(path);
    }
    ::rmdir(pending_directory);
}

std::uint64_t random_bits()
{
    static std::uint64_t fallback = static_cast<std::uint64_t>(::getpid()) << 32;
    std::uint64_t bits;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    return ++fallback * 0x9E3779B97F4A7C15u;
}

// ".NAME.1a2b3c4d" (or ".NAME.parts.1a2b3c4d") in the directory of name,
// NAME cut so that the whole fits in a directory entry.
std::string temporary_name_beside(const std::string& name, const char* kind = "")
{
    std::size_t slash = name.rfind('/');
    std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random_bits()));
    return directory + "." + base.substr(0, 200) + kind + suffix;
}

// Creates the temporary and gives it to the way out in one step. Returns
// the descriptor, or -1 with errno set.
int create_temporary_file(const std::string& name, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporary_name_beside(name);
        if (temporary.size() >= sizeof pending_temporary) {
            errno = ENAMETOOLONG;
            return -1;
        }
        way_out::Held held;
        int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
            way_out::take_duty(way_out::Duty::OUTPUT_TEMPORARY, remove_pending_temporary);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Without replacing anything: where the file system has no such rename, a
// second link then the removal of the first does the same.
int rename_without_replacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

int moved_errno(int moved) { return moved == 0 ? 0 : errno; }

}  // namespace

bool CommittedSet::make_directory(const char* name, std::string& directory)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        directory = temporary_name_beside(name, ".parts");
        if (directory.size() + 24 >= sizeof pending_directory) {
            errno = ENAMETOOLONG;
            return false;
        }
        way_out::Held held;
        if (::mkdir(directory.c_str(), 0700) == 0) {
            std::memcpy(pending_directory, directory.c_str(), directory.size() + 1);
            pending_members = 0;
            way_out::take_duty(way_out::Duty::SPLIT_PARTS, remove_pending_members);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void CommittedSet::note_members(std::size_t count)
{
    way_out::Held held;
    pending_members = count;
}

int CommittedSet::create_member(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int CommittedSet::reopen_member(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

int CommittedSet::move_member(const std::string& from, const std::string& to, bool replace)
{
    way_out::Held held;
    return moved_errno(replace ? ::rename(from.c_str(), to.c_str())
                                    : rename_without_replacing(from.c_str(), to.c_str()));
}

void CommittedSet::remove_directory(const std::string& directory)
{
    way_out::Held held;
    ::rmdir(directory.c_str());
    pending_members = 0;
    way_out::drop_duty(way_out::Duty::SPLIT_PARTS);
}

FileKind kind_of_name(const char* name)
{
    struct stat status;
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
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> open_device_for_writing(const char* name)
{
    int fd = open_device(name, O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    // Non-blocking only to open a FIFO; writes wait as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSource> open_standard_input() { return std::make_unique<FileSource>(STDIN_FILENO, false); }

std::unique_ptr<FileSink> open_standard_output() { return std::make_unique<FileSink>(STDOUT_FILENO); }

std::unique_ptr<FileSink> create_unnamed_file()
{
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || *directory == '\0')
        directory = "/tmp";
    int fd = ::open(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = std::string(directory) + "/.asciiconv.XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

FileIdentity identity_of(const char* name)
{
    struct stat status;
    return ::stat(name, &status) == 0 ? identity_from(status) : FileIdentity{};
}

FileIdentity identity_of_standard_output() { return identity_of_descriptor(STDOUT_FILENO); }

FileKind CommittedOutput::kind_of_target(const char* name)
{
    struct stat status;
    return ::stat(name, &status) == 0 ? kind_of_mode(status.st_mode) : FileKind::NONE;
}

// Links followed (/dev/stdout is one), and a FIFO waits for its reader.
std::unique_ptr<FileSink> CommittedOutput::open_directly(const char* name)
{
    int fd = open_device(name, 0);
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> CommittedOutput::create_temporary(const char* name, std::string& temporary)
{
    int fd = create_temporary_file(name, temporary);
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

OutputStatus CommittedOutput::put_in_place()
{
    way_out::Held held;
    int moved = replace_ ? ::rename(temporary_.c_str(), name_.c_str())
                              : rename_without_replacing(temporary_.c_str(), name_.c_str());
    if (moved != 0) {
        error_number_ = errno;
        remove_temporary();
        return error_number_ == EEXIST ? OutputStatus::EXISTS : OutputStatus::CANNOT_CREATE;
    }
    temporary_.clear();
    way_out::drop_duty(way_out::Duty::OUTPUT_TEMPORARY);
    return OutputStatus::OK;
}

void CommittedOutput::remove_temporary()
{
    if (temporary_.empty())
        return;
    way_out::Held held;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    way_out::drop_duty(way_out::Duty::OUTPUT_TEMPORARY);
}

int last_error() { return errno; }

const char* error_text(int error_number) { return std::strerror(error_number); }

bool delete_file(const char* name) { return ::unlink(name) == 0; }

bool open_missing_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: this one, as those below it are open.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            return false;
    }
    return true;
}

}  // namespace asciiconv::files

// The POSIX face of the temporaries beside an output: CommittedSet's
// directory of parts, and CommittedOutput's temporary: a file with no name where
// Linux can make one (O_TMPFILE), so that nothing is left behind even by a
// kill that no handler sees; elsewhere, or on a file system that refuses
// it, a file under a name of its own that the way out removes. Either gets
// its name at the commit, in one step that no ending signal can split.
#include "files/committed_output.h"
#include "files/committed_set.h"
#include "files/files.h"

#include "way_out/way_out.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::files {

namespace {

// The named temporary, for the way out. Set and cleared while it is held.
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

std::uint32_t random_bits()
{
    static std::uint64_t fallback = static_cast<std::uint64_t>(::getpid()) << 32;
    std::uint32_t bits;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    return static_cast<std::uint32_t>((++fallback * 0x9E3779B97F4A7C15u) >> 32);
}

std::string temporary_name_beside(const std::string& name, const char* kind = "")
{
    return CommittedOutput::temporary_name_beside(name, random_bits(), "/", kind);
}

std::string directory_of(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// How linkat reaches a file that has no name: through /proc, which any user
// may (linking the descriptor itself, AT_EMPTY_PATH, takes a privilege).
std::string path_of_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file with no name in the directory of name, or -1: the system or its
// file system has none such, or no /proc through which it could be named.
int create_unnamed(const std::string& name)
{
    int fd = ::open(directory_of(name).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (::access(path_of_descriptor(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates a temporary under a name beside name and gives it to the way out
// in one step. Returns the descriptor, or -1 with errno set.
int create_named(const std::string& name, std::string& temporary)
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

// 0, or the errno of the step that failed.
int name_named(const std::string& temporary, const std::string& name, bool replace)
{
    int moved = replace ? ::rename(temporary.c_str(), name.c_str())
                             : rename_without_replacing(temporary.c_str(), name.c_str());
    return moved == 0 ? 0 : errno;
}


// A link never replaces: to replace, the file first takes a name of its own
// beside, then the rename puts it over the old one. 0, or the errno.
int name_unnamed(int fd, const std::string& name, bool replace)
{
    std::string way = path_of_descriptor(fd);
    auto link_as = [&way](const std::string& to) {
        return ::linkat(AT_FDCWD, way.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    if (!replace)
        return link_as(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string beside = temporary_name_beside(name);
        int failure = link_as(beside);
        if (failure == EEXIST)
            continue;
        if (failure != 0)
            return failure;
        if (::rename(beside.c_str(), name.c_str()) == 0)
            return 0;
        failure = errno;
        ::unlink(beside.c_str());
        return failure;
    }
    return EEXIST;
}

// A member with no name lives only while a descriptor holds it, so a set of
// many parts holds many: the soft limit on open files is raised as far as
// the hard one lets, and past it the members go into the directory, with a
// few descriptors left for the rest of the run (the input, the member being
// written and its duplicate, a spill file).
constexpr rlim_t DESCRIPTORS_LEFT = 16;

bool leaves_descriptors_after(int fd)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const rlim_t needed = static_cast<rlim_t>(fd) + 1 + DESCRIPTORS_LEFT;
    if (limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && needed > limit.rlim_max)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

std::unique_ptr<FileSink> CommittedOutput::create_temporary(const char* name, Temporary& temporary)
{
    int fd = create_unnamed(name);
    if (fd >= 0) {
        temporary.unnamed_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (temporary.unnamed_fd >= 0)
            return std::make_unique<FileSink>(fd);
        ::close(fd);
    }
    fd = create_named(name, temporary.name);
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

int CommittedOutput::give_name()
{
    return temporary_.unnamed_fd >= 0 ? name_unnamed(temporary_.unnamed_fd, name_, replace_)
                                      : name_named(temporary_.name, name_, replace_);
}

void CommittedOutput::remove_temporary()
{
    if (!temporary_.exists())
        return;
    way_out::Held held;
    if (!temporary_.name.empty())
        ::unlink(temporary_.name.c_str());
    if (temporary_.unnamed_fd >= 0)
        ::close(temporary_.unnamed_fd);
    temporary_ = {};
    way_out::drop_duty(way_out::Duty::OUTPUT_TEMPORARY);
}

// The member is held by a duplicate, which shares the file's offset: its
// writes go on at the end.
int CommittedSet::create_unnamed_member(const std::string& beside, int& held)
{
    int fd = create_unnamed(beside);
    if (fd < 0)
        return -1;
    held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held >= 0 && leaves_descriptors_after(held))
        return fd;
    if (held >= 0)
        ::close(held);
    ::close(fd);
    return -1;
}

int CommittedSet::reopen_unnamed_member(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int CommittedSet::name_unnamed_member(int fd, const std::string& to, bool replace)
{
    way_out::Held held;
    return name_unnamed(fd, to, replace);
}

void CommittedSet::close_unnamed_member(int fd) { ::close(fd); }

bool CommittedSet::make_directory(const std::string& name, std::string& directory)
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
    return name_named(from, to, replace);
}

void CommittedSet::remove_directory(const std::string& directory)
{
    way_out::Held held;
    ::rmdir(directory.c_str());
    pending_members = 0;
    way_out::drop_duty(way_out::Duty::SPLIT_PARTS);
}

// A second link keeps the older file whole under both names, so the name is
// never empty; where the file system has no links, the file moves aside. A
// file that may not be replaced (immutable) refuses both.
int CommittedSet::keep_aside(const std::string& name, std::string& kept)
{
    kept.clear();
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string beside = temporary_name_beside(name);
        int failure = ::link(name.c_str(), beside.c_str()) == 0 ? 0 : errno;
        if (failure != 0 && failure != EEXIST)
            failure = name_named(name, beside, false);
        if (failure == EEXIST)
            continue;
        if (failure == 0)
            kept = beside;
        return failure;
    }
    return EEXIST;
}

// When the kept name is a second link of the file under `name`, the rename
// does nothing and the second link goes after it.
int CommittedSet::restore_kept(const std::string& kept, const std::string& name)
{
    int failure = name_named(kept, name, true);
    if (failure == 0)
        ::unlink(kept.c_str());
    return failure;
}

}  // namespace asciiconv::files

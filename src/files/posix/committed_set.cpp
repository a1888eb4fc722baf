// The POSIX face of CommittedSet's steps: its directory of members beside
// the names, which the way out removes, members and all, when an ending
// signal comes.
#include "files/committed_set.h"

#include "files/posix/temporary_files.h"
#include "way_out/way_out.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::files {

namespace {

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

// The member is held by a duplicate, which shares the file's offset: its
// writes go on at the end.
int CommittedSet::create_unnamed_member(const std::string& beside, int& held)
{
    int fd = open_unnamed_in(directory_of(beside), PLAIN_CREATE_MODE, true);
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
    return rename_file(from, to, replace);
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
            failure = rename_file(name, beside, false);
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
    int failure = rename_file(kept, name, true);
    if (failure == 0)
        ::unlink(kept.c_str());
    return failure;
}

}  // namespace asciiconv::files

#include "files/posix/temporary_files.h"

#include "files/committed_output.h"
#include "files/unnamed_file.h"
#include "way_out/way_out.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace asciiconv::files {

namespace {

std::uint32_t random_bits()
{
    static std::uint64_t fallback = static_cast<std::uint64_t>(::getpid()) << 32;
    std::uint32_t bits;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    return static_cast<std::uint32_t>((++fallback * 0x9E3779B97F4A7C15u) >> 32);
}

// TMPDIR, as the shell's tools take it, or /tmp.
std::string temporary_directory()
{
    const char* directory = std::getenv("TMPDIR");
    return directory && *directory ? directory : "/tmp";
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

}  // namespace

std::string temporary_name_beside(const std::string& name, const char* kind)
{
    return CommittedOutput::temporary_name_beside(name, random_bits(), "/", kind);
}

std::string directory_of(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

int create_named_beside(const std::string& name, int mode, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporary_name_beside(name);
        int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int rename_file(const std::string& from, const std::string& to, bool replace)
{
    int moved = replace ? ::rename(from.c_str(), to.c_str()) : rename_without_replacing(from.c_str(), to.c_str());
    return moved == 0 ? 0 : errno;
}

// A link never replaces: to replace, the file first takes a name of its own
// beside, then the rename puts it over the old one.
int name_unnamed(int fd, const std::string& name, bool replace)
{
    if (!replace)
        return link_unnamed(fd, name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string beside = temporary_name_beside(name);
        int failure = link_unnamed(fd, beside);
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

// Where no file can be without a name, the name goes at once; while it is
// there no ending can come, so no ending leaves it behind.
int create_unnamed_descriptor()
{
    const std::string directory = temporary_directory();
    int fd = open_unnamed_in(directory, OWNER_ONLY_MODE, false);
    if (fd < 0) {
        way_out::Held held;
        std::string name;
        fd = create_named_beside(directory + "/asciiconv", OWNER_ONLY_MODE, name);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    return fd;
}

}  // namespace asciiconv::files

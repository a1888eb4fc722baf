// Files with no name on Linux: O_TMPFILE, on the file systems that take it,
// named later through /proc (linking the descriptor itself, AT_EMPTY_PATH,
// takes a privilege; the way through /proc any user may take).
#include "files/posix/temporary_files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace asciiconv::files {

namespace {

std::string path_of_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

int open_unnamed_in(const std::string& directory, int mode, bool nameable)
{
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0 || !nameable)
        return fd;
    if (::access(path_of_descriptor(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int link_unnamed(int fd, const std::string& name)
{
    std::string way = path_of_descriptor(fd);
    return ::linkat(AT_FDCWD, way.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace asciiconv::files

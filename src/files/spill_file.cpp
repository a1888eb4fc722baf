#include "files/spill_file.h"

#include "files/descriptors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace asciiconv::files {

namespace {

// TMPDIR, as the shell's tools take it, or /tmp.
std::string temporary_directory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A file with no name: on Linux made so (O_TMPFILE); elsewhere, or on a file
// system without it, made with a name that is removed at once.
int unnamed_temporary_file()
{
    const std::string dir = temporary_directory();
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    std::string name = dir + "/asciiconv-spill.XXXXXX";
    int named = ::mkstemp(name.data());
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

}  // namespace

SpillFile::~SpillFile()
{
    if (fd_ >= 0)
        close_descriptor(fd_);
}

bool SpillFile::open()
{
    if (fd_ < 0 && error_number_ == 0) {
        fd_ = unnamed_temporary_file();
        if (fd_ < 0)
            error_number_ = errno;
    }
    return fd_ >= 0;
}

bool SpillFile::append(const unsigned char* bytes, std::size_t n)
{
    if (!open())
        return false;
    int failure = write_fully(fd_, bytes, n);
    if (failure != 0) {
        error_number_ = failure;
        return false;
    }
    size_ += n;
    return true;
}

long SpillFile::read_at(std::uint64_t offset, unsigned char* into, std::size_t n)
{
    if (fd_ < 0)
        return offset >= size_ ? 0 : -1;
    for (;;) {
        ssize_t got = ::pread(fd_, into, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

}  // namespace asciiconv::files

// The POSIX face of CommittedOutput's steps. Its temporary is a file with
// no name where the system can make one (Linux, on a file system that takes
// O_TMPFILE), so that nothing is left behind even by a kill that no handler
// sees; elsewhere a file under a name of its own, which the way out removes
// when an ending signal comes. Either gets its name at the commit.
#include "files/committed_output.h"

#include "files/file_streams.h"
#include "files/posix/posix_files.h"
#include "files/posix/temporary_files.h"
#include "way_out/way_out.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::files {

namespace {

// The output's writer thread stops writing first, so that what it still
// holds goes nowhere rather than to a file that is gone.
void remove_named_temporary(const char* name)
{
    stop_output_writes_for_exit();
    ::unlink(name);
}

}  // namespace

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

// The file with no name stays open on a descriptor of its own after the
// sink has closed, for the commit to name it. The named one is the way
// out's from the moment it is made.
std::unique_ptr<FileSink> CommittedOutput::create_temporary(const char* name, Temporary& temporary)
{
    int fd = open_unnamed_in(directory_of(name), PLAIN_CREATE_MODE, true);
    if (fd >= 0) {
        temporary.held_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (temporary.held_fd >= 0)
            return std::make_unique<FileSink>(fd);
        ::close(fd);
    }
    way_out::Held held;
    fd = create_named_beside(name, PLAIN_CREATE_MODE, temporary.name);
    if (fd < 0) {
        temporary.name.clear();
        return nullptr;
    }
    temporary.removal =
        std::make_unique<way_out::DutyOf>(way_out::Duty::OUTPUT_TEMPORARY, remove_named_temporary, temporary.name);
    return std::make_unique<FileSink>(fd);
}

int CommittedOutput::give_name()
{
    return temporary_.held_fd >= 0 ? name_unnamed(temporary_.held_fd, name_, replace_)
                                   : rename_file(temporary_.name, name_, replace_);
}

void CommittedOutput::remove_temporary()
{
    if (!temporary_.exists())
        return;
    way_out::Held held;
    if (!temporary_.name.empty())
        ::unlink(temporary_.name.c_str());
    if (temporary_.held_fd >= 0)
        ::close(temporary_.held_fd);
    temporary_ = {};
}

}  // namespace asciiconv::files

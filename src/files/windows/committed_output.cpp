// The Windows face of CommittedOutput's steps. Its temporary is a file
// under a name of its own beside the output, named as on POSIX, and marked
// to be deleted from the moment it is made: Windows removes it once its
// last handle closes, however the program ends (Ctrl-C, a closed console,
// TerminateProcess, a crash). A second descriptor holds it after the
// sink's close until the commit, which takes the mark off and gives it its
// name, both in the final step.
#include "files/committed_output.h"

#include "files/file_names.h"
#include "files/windows/file_handles.h"
#include "files/windows/temporary_files.h"
#include "files/windows/wide_names.h"

#include <cerrno>
#include <io.h>
#include <string>
#include <windows.h>

namespace asciiconv::files {

FileKind CommittedOutput::kind_of_target(const char* name) { return kind_of(name, 0); }

std::unique_ptr<FileSink> CommittedOutput::open_directly(const char* name) { return open_device_for_writing(name); }

std::unique_ptr<FileSink> CommittedOutput::create_temporary(const char* name, Temporary& temporary)
{
    int fd = create_marked_beside(name, temporary.name);
    temporary.held_fd = fd < 0 ? -1 : ::_dup(fd);
    if (temporary.held_fd >= 0)
        return std::make_unique<FileSink>(fd);
    if (fd >= 0)
        ::_close(fd);
    temporary.name.clear();
    return nullptr;
}

// A file marked to be deleted cannot be renamed: the mark comes off first,
// and goes on again when the rename fails.
int CommittedOutput::give_name()
{
    auto from = wide_name(temporary_.name.c_str());
    auto to = wide_name(name_.c_str());
    if (!from || !to)
        return errno;
    if (!mark_for_deletion(temporary_.held_fd, false))
        return errno;
    if (MoveFileExW(from->c_str(), to->c_str(), replace_ ? MOVEFILE_REPLACE_EXISTING : 0))
        return 0;
    int failure = rename_failure(*to);
    mark_for_deletion(temporary_.held_fd, true);
    return failure;
}

// Closing its last handle deletes it.
void CommittedOutput::remove_temporary()
{
    if (!temporary_.exists())
        return;
    sink_->close();
    if (temporary_.held_fd >= 0)
        ::_close(temporary_.held_fd);
    temporary_ = {};
}

}  // namespace asciiconv::files

// A system that makes no file without a name: every temporary has one of
// its own (temporary_files.h). The build takes this file on every POSIX
// system but Linux, and on Linux for the tests of that way.
#include "files/posix/temporary_files.h"

#include <cerrno>

namespace asciiconv::files {

int open_unnamed_in(const std::string&, int, bool)
{
    errno = EOPNOTSUPP;
    return -1;
}

int link_unnamed(int, const std::string&) { return EOPNOTSUPP; }

}  // namespace asciiconv::files

// What the POSIX face's files share among themselves.
#pragma once

#include <sys/types.h>

#include "files/file_names.h"

namespace asciiconv::files {

FileKind kind_of_mode(mode_t mode);

// Opens a device, FIFO or socket for writing, never creating or emptying
// anything; a regular file or a directory found there is refused (EEXIST,
// EISDIR). Returns the descriptor or -1 with errno set.
int open_device(const char* name, int extra_flags);

}  // namespace asciiconv::files

// Plain descriptor I/O shared by the console and the files.
#pragma once

#include <cstddef>

namespace asciiconv::platform {

// Writes all n bytes, going on after short writes and interrupted calls.
// Returns 0, or the errno of the write that failed.
int write_fully(int fd, const void* bytes, std::size_t n);

}  // namespace asciiconv::platform

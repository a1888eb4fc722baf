// Plain descriptor I/O shared by the console and the files; each face of the
// platform has its own file of these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace asciiconv::files {

// Writes all n bytes, going on after short writes and interrupted calls.
// Returns 0, or the errno of the write that failed.
int write_fully(int fd, const void* bytes, std::size_t n);

// Reads up to n bytes: how many, 0 at the end, or -1 with errno set.
// Interrupted reads are made again.
long read_some(int fd, void* bytes, std::size_t n);

// Closes fd: 0, or the errno of the close.
int close_descriptor(int fd);

// The bytes from the read position to the end of the regular file open on
// fd; UNKNOWN_SIZE (files.h) for anything else.
std::int64_t bytes_left_in_file(int fd);

}  // namespace asciiconv::files

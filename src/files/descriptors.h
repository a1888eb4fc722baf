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

// The same at a chosen offset of a file opened for it, as the parts of a
// split file are put in place. The file position is not what they go by.
int write_fully_at(int fd, const void* bytes, std::size_t n, std::uint64_t offset);
long read_some_at(int fd, void* bytes, std::size_t n, std::uint64_t offset);

// Cuts the file open on fd, opened for writing, at `size` bytes: 0, or the
// errno of the failure.
int cut_file_at(int fd, std::uint64_t size);

// A second descriptor of what fd is open on, not inherited by programs
// started later; -1 with errno set.
int duplicate_descriptor(int fd);

// Closes fd: 0, or the errno of the close.
int close_descriptor(int fd);

// The bytes from the read position to the end of the regular file open on
// fd; UNKNOWN_SIZE (file_streams.h) for anything else.
std::int64_t bytes_left_in_file(int fd);

// A pipe open on fd holds 1 MiB from here on, where the system lets it grow
// so far: each wake-up of the reader then takes a longer run of output.
// Anything else, or a pipe that may not grow, is left as it is.
void widen_pipe(int fd);

// After a write failed on a thread of the program's own, which holds every
// signal off: the signal that the failure raised in that thread (a reader
// that has gone, a file size limit) is sent to the program, whose main
// thread takes it as it would have for its own write.
void pass_on_signal_of_failed_write(int error_number);

// Sleeps for about a millisecond; safe in a signal handler.
void pause_a_millisecond();

// The read position of fd, or -1 when it has none (a pipe, a terminal).
std::int64_t read_position(int fd);

// Moves the read position of fd to offset from the start: 0, or -1 with errno set.
int seek_to(int fd, std::int64_t offset);

// Empties the regular file open on fd and moves its position to the start:
// 0, or the errno of what failed (a pipe or a device cannot be emptied).
int empty_file(int fd);

}  // namespace asciiconv::files

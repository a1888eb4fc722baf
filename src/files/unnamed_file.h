// A scratch file of the program's own, which nobody else can find.
#pragma once

#include <memory>

#include "files/file_streams.h"

namespace asciiconv::files {

// A new file with no name in the directory of temporary files (TMPDIR, or
// the system's), open for writing and reading, never inherited by another
// program, and gone once closed or when the program ends in any way: its
// descriptor (descriptors.h), or -1 with errno set. Every scratch file of
// the program is made here.
int create_unnamed_descriptor();

// The same as a stream, whose writes may be placed (FileSink::place_writes_at)
// and read back at an offset. Null on failure, errno set.
std::unique_ptr<FileSink> create_unnamed_file();

}  // namespace asciiconv::files

// The Windows face's one way to make a temporary file, for every caller: a
// file under a name of its own ("." NAME "." 8 hex digits) beside where it
// is wanted, made only where nothing stands, never inherited, and marked to
// be deleted from the start, so that Windows removes it once its last
// handle closes, however the program ends (Ctrl-C, a closed console,
// TerminateProcess, a crash).
#pragma once

#include <cstdint>
#include <string>

namespace asciiconv::files {

// Not to keep a secret (a name taken already is tried again), only so that
// two runs at once seldom meet.
std::uint32_t random_bits(unsigned attempt);

// The new file beside `name`, in the directory that holds it, open for
// reading and writing with leave to be renamed; its name told in
// `temporary`. The descriptor, or -1 with errno set.
int create_marked_beside(const std::string& name, std::string& temporary);

// Whether the file open on fd goes when its last handle closes: a file
// marked so cannot be renamed. False with errno set.
bool mark_for_deletion(int fd, bool deleted);

// Why a rename onto name failed, from GetLastError(). Windows says "access
// denied" too when another program holds the file: a look at the file
// tells the two apart.
int rename_failure(const std::wstring& name);

}  // namespace asciiconv::files

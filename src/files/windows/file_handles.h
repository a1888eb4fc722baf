// The Windows face's own files, opened through the Windows API so that a
// failure is told by what Windows says, not by the runtime's guess at it.
#pragma once

#include <io.h>
#include <windows.h>

#include "files/file_names.h"

namespace asciiconv::files {

// errno values of the program's own, for what Windows says and C has no
// word for; error_text() words them.
constexpr int FILE_IN_USE = 1001;   // a sharing violation: another program holds the file
constexpr int INVALID_NAME = 1002;  // a name Windows does not take

// The errno that tells a user what a Windows error code means: not found,
// access denied, disk full, in use, an invalid name; EIO for the rest.
int errno_of_windows_error(DWORD error);

// Opens or creates the file under name, never a directory (EISDIR), as a
// runtime descriptor in binary mode, with the runtime's extra_flags (as
// _O_APPEND). -1 with errno set.
int open_file(const char* name, DWORD access, DWORD share, DWORD disposition, int extra_flags = 0);

// What stands under a name; with FILE_FLAG_OPEN_REPARSE_POINT a link itself.
FileKind kind_of(const char* name, DWORD flags);

inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace asciiconv::files

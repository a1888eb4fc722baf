// The POSIX face's one way to make a temporary file, for every caller: with
// no name where the system can make one, otherwise under a name of its own
// ("." NAME kind "." 8 hex digits) beside where it is wanted; either way
// with close-on-exec, only where nothing stands, never through a link.
#pragma once

#include <string>

namespace asciiconv::files {

// Permissions: those a plain create gives (the umask applies), for a file
// that becomes an output; or the owner's only, for a scratch file.
constexpr int PLAIN_CREATE_MODE = 0666;
constexpr int OWNER_ONLY_MODE = 0600;

// A file with no name in `directory`, open for reading and writing, or -1
// when none can be made there. `nameable`: one that link_unnamed can name
// later. Each system's own (unnamed_files_*.cpp, chosen by the build).
int open_unnamed_in(const std::string& directory, int mode, bool nameable);
// Gives a file of open_unnamed_in(..., true) the name `name`, which must be
// free: 0, or the errno.
int link_unnamed(int fd, const std::string& name);

// A new file beside `name`, in the directory that holds it, under a name of
// its own, told in `temporary`: the descriptor, or -1 with errno set.
int create_named_beside(const std::string& name, int mode, std::string& temporary);
// Such a name, new each time; made, not looked at.
std::string temporary_name_beside(const std::string& name, const char* kind = "");

// The file under `from` takes the name `to`: over what stands there with
// replace, otherwise only while the name is free. 0, or the errno.
int rename_file(const std::string& from, const std::string& to, bool replace);
// The same for a file of open_unnamed_in(..., true).
int name_unnamed(int fd, const std::string& name, bool replace);

std::string directory_of(const std::string& name);

}  // namespace asciiconv::files

// Files by name: what stands under one, opening, creating and deleting.
#pragma once

#include <memory>

#include "files/file_streams.h"

namespace asciiconv::files {

// What stands under a name.
enum class FileKind {
    NONE,       // nothing, or nothing that can be looked at
    REGULAR,    // a plain file
    LINK,       // a symbolic link, whatever it leads to, or nothing
    DIRECTORY,
    DEVICE,     // a character or block device, a FIFO or a socket: never deleted or replaced
};

// The name itself, a link not followed: the probe before anything is
// created or deleted under the name.
FileKind kind_of_name(const char* name);

// Opens an existing file for reading. Directories are refused (as if not
// found). Null on failure, with errno set.
std::unique_ptr<FileSource> open_for_reading(const char* name);

// Creates a new file with the permissions a plain create gives (the umask
// applies), only if nothing stands under the name: neither a file nor a link,
// even one that leads nowhere, so no link planted under the name is ever
// followed. Null on failure, errno set (EEXIST when something is there).
std::unique_ptr<FileSink> create_new_for_writing(const char* name);

// Opens a device, FIFO or socket found under the name for writing as it is:
// nothing is created or emptied. A link under the name is refused, and so is
// anything that turns out to be a regular file or a directory. A FIFO with no
// reader fails at once (ENXIO) rather than waiting for one. Null on failure,
// errno set.
std::unique_ptr<FileSink> open_device_for_writing(const char* name);

// The output file chosen under name, once what the probe found there (by
// kind_of_name) has been dealt with: a device, FIFO or socket is written as
// it is; under any other name a new file is created.
inline std::unique_ptr<FileSink> open_chosen_output(const char* name, FileKind found)
{
    return found == FileKind::DEVICE ? open_device_for_writing(name) : create_new_for_writing(name);
}

bool delete_file(const char* name);

}  // namespace asciiconv::files

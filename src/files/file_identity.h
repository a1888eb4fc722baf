// Which file a stream or a name stands for, under whatever names or links.
#pragma once

#include <cstdint>

namespace asciiconv::files {

// Two identities that are both known and equal are one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;         // false: the file could not be looked at
    bool regular_file = false;  // a plain file of bytes, not a device, FIFO or directory

    bool same_file_as(const FileIdentity& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// What a name leads to, links followed; not known when nothing is there.
FileIdentity identity_of(const char* name);
// The file open on fd; not known when fd is not open.
FileIdentity identity_of_descriptor(int fd);
FileIdentity identity_of_standard_input();
FileIdentity identity_of_standard_output();

}  // namespace asciiconv::files

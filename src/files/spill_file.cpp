/*
 * Appends to a scratch file made by the first append, and reads back at a given offset.
 */
#include "files/spill_file.h"

#include "files/descriptors.h"
#include "files/unnamed_file.h"

#include <cerrno>

namespace asciiconv::files {

SpillFile::~SpillFile()
{
    if (fd_ >= 0)
        close_descriptor(fd_);
}

// Made once: a failure is not tried again for every later append.
bool SpillFile::open()
{
    if (fd_ < 0 && error_number_ == 0) {
        fd_ = create_unnamed_descriptor();
        // An errno of 0 kept here would let open() try again.
        if (fd_ < 0)
            error_number_ = errno != 0 ? errno : EIO;
    }
    return fd_ >= 0;
}

bool SpillFile::append(const unsigned char* bytes, std::size_t n)
{
    if (!open())
        return false;
    int failure = write_fully_at(fd_, bytes, n, size_);
    if (failure != 0) {
        error_number_ = failure;
        return false;
    }
    // Counted only after a full write: an append after a failed one starts at the same offset,
    // over its partial bytes.
    size_ += n;
    return true;
}

long SpillFile::read_at(std::uint64_t offset, unsigned char* into, std::size_t n)
{
    if (fd_ < 0)
        return offset >= size_ ? 0 : -1;
    return read_some_at(fd_, into, n, offset);
}

}  // namespace asciiconv::files

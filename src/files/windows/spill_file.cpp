// The Windows face: the C library's temporary file, removed when it is closed.
#include "files/spill_file.h"

#include <cerrno>
#include <cstdio>

namespace asciiconv::files {

namespace {

std::FILE* stream_of(void* file) { return static_cast<std::FILE*>(file); }

}  // namespace

SpillFile::~SpillFile()
{
    if (file_)
        std::fclose(stream_of(file_));
}

bool SpillFile::open()
{
    // The file is made on first need. A failure is remembered in error_number_, so later calls
    // fail at once and do not try again.
    if (!file_ && error_number_ == 0) {
        file_ = std::tmpfile();
        if (!file_)
            error_number_ = errno != 0 ? errno : EACCES;
    }
    return file_ != nullptr;
}

bool SpillFile::append(const unsigned char* bytes, std::size_t n)
{
    if (!open())
        return false;
    // Every append seeks to size_, because read_at moves the same position. size_ grows only after
    // a full write, so bytes of a failed one are not counted and the next append writes over them.
    if (_fseeki64(stream_of(file_), static_cast<__int64>(size_), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, n, stream_of(file_)) != n) {
        error_number_ = errno != 0 ? errno : EIO;
        return false;
    }
    size_ += n;
    return true;
}

long SpillFile::read_at(std::uint64_t offset, unsigned char* into, std::size_t n)
{
    if (!file_)
        return offset >= size_ ? 0 : -1;
    // C requires a flush or a seek between writing and reading one stream.
    if (std::fflush(stream_of(file_)) != 0 || _fseeki64(stream_of(file_), static_cast<__int64>(offset), SEEK_SET) != 0)
        return -1;
    std::size_t got = std::fread(into, 1, n, stream_of(file_));
    // Bytes read before an error are still handed over; -1 is for an error with none, and 0 means
    // the end.
    return got == 0 && std::ferror(stream_of(file_)) ? -1 : static_cast<long>(got);
}

}  // namespace asciiconv::files

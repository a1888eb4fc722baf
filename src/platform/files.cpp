/*
 * Joins the byte streams to POSIX descriptors: a source refills its window with one read at a
 * time, and a sink passes its buffered bytes to write_fully. In both, -1 in fd_ means closed. The
 * open and create functions return null with the reason in errno, so last_error must be asked
 * before another call changes it.
 */
#include "platform/files.h"

#include "platform/descriptors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asciiconv::platform {

FileSource::FileSource(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(new unsigned char[READ_CHUNK_SIZE])
{
}

FileSource::~FileSource() { close(); }

void FileSource::close()
{
    // A borrowed descriptor stays open, but fd_ still becomes -1, so later refills report END.
    if (fd_ >= 0 && owns_fd_)
        ::close(fd_);
    fd_ = -1;
}

bool FileSource::is_same_file_as(const char* name) const
{
    struct stat ours, theirs;
    // Device and inode together identify a file; stat follows links, so a symbolic link to it
    // matches too.
    return fd_ >= 0 && ::fstat(fd_, &ours) == 0 && ::stat(name, &theirs) == 0 && ours.st_dev == theirs.st_dev &&
           ours.st_ino == theirs.st_ino;
}

std::int64_t FileSource::size_to_read() const
{
    struct stat status;
    if (fd_ < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))
        return UNKNOWN_SIZE;
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    // At offset 300 of a 1000-byte file this gives 700; an offset past the end, or a failed seek,
    // gives UNKNOWN_SIZE.
    return at >= 0 && at <= status.st_size ? static_cast<std::int64_t>(status.st_size - at) : UNKNOWN_SIZE;
}

ByteSource::Refill FileSource::fill_window()
{
    if (fd_ < 0)
        return Refill::END;
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.get(), READ_CHUNK_SIZE);
        if (n > 0) {
            set_window(buffer_.get(), static_cast<std::size_t>(n));
            bytes_read_ += static_cast<std::uint64_t>(n);
            if (watcher_)
                watcher_->window_read(bytes_read_);
            return Refill::DATA;
        }
        if (n == 0)
            return Refill::END;
        if (errno != EINTR) {
            error_number_ = errno;
            return Refill::FAILED;
        }
    }
}

FileSink::FileSink(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(new unsigned char[FILE_BUFFER_SIZE])
{
    set_buffer(buffer_.get(), FILE_BUFFER_SIZE);
}

FileSink::~FileSink() { close(); }

bool FileSink::close()
{
    if (fd_ < 0)
        return !failed();
    bool ok = flush();
    // The descriptor is closed even after a failed flush, but then the errno of the flush is kept.
    if (owns_fd_ && ::close(fd_) != 0 && ok) {
        error_number_ = errno;
        ok = false;
    }
    fd_ = -1;
    return ok;
}

bool FileSink::write_out(const unsigned char* bytes, std::size_t n)
{
    error_number_ = write_fully(fd_, bytes, n);
    return error_number_ == 0;
}

std::unique_ptr<FileSource> open_for_reading(const char* name)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EISDIR;
        return nullptr;
    }
    return std::make_unique<FileSource>(fd);
}

std::unique_ptr<FileSink> create_for_writing(const char* name)
{
    // O_TRUNC empties the file at once, so a check with is_same_file_as has to come before.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> create_new_for_writing(const char* name)
{
    // O_EXCL makes the check and the creation one step, so no other process can put a file there
    // in between.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSource> open_standard_input() { return std::make_unique<FileSource>(STDIN_FILENO, false); }

std::unique_ptr<FileSink> open_standard_output() { return std::make_unique<FileSink>(STDOUT_FILENO); }

int last_error() { return errno; }

bool error_means_exists(int error_number) { return error_number == EEXIST; }

const char* error_text(int error_number) { return std::strerror(error_number); }

bool file_exists(const char* name)
{
    struct stat status;
    return ::stat(name, &status) == 0 && !S_ISDIR(status.st_mode);
}

bool delete_file(const char* name) { return ::unlink(name) == 0; }

}  // namespace asciiconv::platform
